#include "common/KillDuringWrite.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

namespace qeltest {

namespace {

// Forks a child that reports 's' before and 'd' after the write, then waits
// to be killed. Returns its pid and the read end of its pipe.
pid_t StartWriter(const std::function<void()>& write, int* readEnd) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(fds[0]);
        char c = 's';
        (void)!::write(fds[1], &c, 1);
        try {
            write();
        } catch (...) {
            _exit(3);
        }
        c = 'd';
        (void)!::write(fds[1], &c, 1);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    *readEnd = fds[0];
    return pid;
}

char ReadByte(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : 0;
}

void Kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

KillOutcomes KillDuringWrite(const std::function<void()>& reset, const std::function<void()>& write,
                             const std::function<int()>& classify,
                             const std::function<std::string()>& describe, int minRounds, int maxRounds) {
    using Clock = std::chrono::steady_clock;
    // One unkilled write tells how long a write takes here.
    reset();
    int fd = -1;
    pid_t pid = StartWriter(write, &fd);
    if (ReadByte(fd) != 's') throw std::runtime_error("writer did not start");
    auto start = Clock::now();
    char done = ReadByte(fd);
    double full = std::chrono::duration<double>(Clock::now() - start).count();
    Kill(pid);
    ::close(fd);
    if (done != 'd') throw std::runtime_error("the write failed in the child");

    KillOutcomes out;
    std::mt19937 rng(20261224);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double window = 2 * full;
    while (out.rounds < maxRounds && (out.rounds < minRounds || !out.sawOld || !out.sawNew)) {
        // The one timed write may not be typical of a loaded machine: while an
        // outcome stays unseen, the window moves towards it.
        if (out.rounds > 0 && out.rounds % 8 == 0) {
            if (!out.sawNew) window *= 2;
            if (!out.sawOld) window /= 2;
        }
        reset();
        pid = StartWriter(write, &fd);
        ReadByte(fd);  // started
        std::this_thread::sleep_for(std::chrono::duration<double>(unit(rng) * window));
        Kill(pid);
        ::close(fd);
        ++out.rounds;
        switch (classify()) {
            case 0:
                ++out.sawOld;
                break;
            case 1:
                ++out.sawNew;
                break;
            default:
                if (out.torn.empty()) out.torn = "round " + std::to_string(out.rounds) + ": " + describe();
        }
    }
    return out;
}

}  // namespace qeltest
