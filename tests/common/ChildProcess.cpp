/*
 * Starts a child program with fork and exec, reads its standard output line by line, and stops and
 * reaps it; beside that sit small loopback TCP and HTTP helpers. The process methods share the
 * pid, the reaped flag and the saved wait status: whichever of Running and Wait collects the child
 * first stores the status for later calls. The socket helpers keep no state and open a new
 * connection per call.
 */
#include "common/ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qeltest {

ChildProcess::ChildProcess(std::vector<std::string> argv, bool captureStdout) {
    int fds[2] = {-1, -1};
    if (captureStdout && ::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    // The pointers refer to argv's own strings, which outlive the exec. execv does no PATH search,
    // so the first entry must be a usable path.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // dup2 clears close-on-exec on the copy, so descriptor 1 survives the exec while both
        // original pipe ends close.
        if (captureStdout) ::dup2(fds[1], 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The parent must drop its write end, or reads would never see end of file after the child
    // exits.
    if (captureStdout) {
        ::close(fds[1]);
        out_ = fds[0];
    }
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        Signal(SIGTERM);
        // Up to 300 polls of 10 ms give the child about 3 seconds to exit before SIGKILL.
        for (int i = 0; i < 300 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Running()) Signal(SIGKILL);
        Wait();
    }
    if (out_ >= 0) ::close(out_);
}

// An empty result can mean a blank line, a timeout, end of output or no capture. After a timeout,
// a partial line stays in pending_ and the next call completes it.
std::string ChildProcess::ReadLine(double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        if (size_t nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        if (out_ < 0) return {};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return {};
        pending_.append(buf, static_cast<size_t>(n));
    }
}

void ChildProcess::Signal(int sig) {
    // Once reaped, the pid may belong to another process, so no signal is sent.
    if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

// Returns the raw waitpid status, not the exit code: a failed exec's 127 appears as 127 * 256 =
// 32512.
int ChildProcess::Wait() {
    if (!reaped_ && pid_ > 0) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    return status_;
}

bool ChildProcess::Running() {
    if (reaped_) return false;
    pid_t r = ::waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) reaped_ = true;
    return !reaped_;
}

namespace {

int ConnectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one on bind and getsockname reads it back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool WaitForPort(int port, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ConnectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string HttpGetBody(int port, const std::string& pathAndQuery) {
    return HttpGet(port, pathAndQuery).body;
}

HttpAnswer HttpGet(int port, const std::string& pathAndQuery) {
    int fd = ConnectLoopback(port);
    if (fd < 0) return {};
    // Under HTTP/1.0 the server closes after answering, which ends the recv loop.
    std::string req = "GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        ::close(fd);
        return {};
    }
    std::string resp;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) resp.append(buf, static_cast<size_t>(n));
    ::close(fd);
    size_t body = resp.find("\r\n\r\n");
    if (body == std::string::npos) return {};
    // In "HTTP/1.0 404 Not Found" the code starts at offset 9 and atoi stops at the space, giving
    // 404.
    int status = resp.rfind("HTTP/", 0) == 0 && resp.size() > 12 ? std::atoi(resp.c_str() + 9) : 0;
    return {status, resp.substr(body + 4)};
}

}  // namespace qeltest
