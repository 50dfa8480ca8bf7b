// Start-up of qel-player: wall time from the player's process start to the
// first line that "main.lua" prints, against the minimum the start-up
// sequence waits by design at the game's frame rate: the splash (one frame),
// the Korean notice (three seconds, Korean only) and the two frames before
// the Lua host starts. Runs the player several times on a fresh data
// directory each time and reports the median.
// Usage: bench_startup PLAYER PACKAGE DATA_DIR FIRST_LINE
// Last line: "startup: ms_over_frames=<median ms beyond the waited frames>".
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Const.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 7;
constexpr int kSplashFrames = 1, kLuaWaitFrames = 2;
constexpr double kKoreanNoticeMs = 3000;

struct Run {
    double firstLineMs = -1;  // process start to the script's first line
    double noticeMs = 0;      // the Korean notice, when it was shown
};

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

std::optional<Run> RunOnce(const std::string& player, const std::string& package, const std::string& data,
                           const std::string& firstLine) {
    fs::remove_all(data);
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const Clock::time_point start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(player.c_str(), player.c_str(), "--package", package.c_str(), "--data", data.c_str(),
                "--frames", "20", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    Run run;
    double appRunMs = -1;
    std::string pending;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
        const double now = Ms(start);
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
            std::string_view line(pending.data(), nl);
            if (line.find("LogGameLoginEvent 6 ") != std::string_view::npos) appRunMs = now;
            // Stage 7 is reported after the splash and the notice.
            if (line.find("LogGameLoginEvent 7 ") != std::string_view::npos && appRunMs >= 0 &&
                now - appRunMs >= kKoreanNoticeMs)
                run.noticeMs = kKoreanNoticeMs;
            if (run.firstLineMs < 0 && line.find(firstLine) != std::string_view::npos) run.firstLineMs = now;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.firstLineMs < 0) return std::nullopt;
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PLAYER PACKAGE DATA_DIR FIRST_LINE\n", argv[0]);
        return 2;
    }
    const double frameMs = 1000.0 / qel::Const::FRAME_RATE;
    std::vector<double> over, first;
    double waited = 0;
    for (int i = 0; i < kRuns; ++i) {
        auto run = RunOnce(argv[1], argv[2], argv[3], argv[4]);
        if (!run) {
            std::fprintf(stderr, "startup: run %d failed (no \"%s\" from the player)\n", i + 1, argv[4]);
            return 1;
        }
        waited = (kSplashFrames + kLuaWaitFrames) * frameMs + run->noticeMs;
        first.push_back(run->firstLineMs);
        over.push_back(run->firstLineMs - waited);
        std::printf("startup: run %d: first script line after %.1f ms\n", i + 1, run->firstLineMs);
    }
    fs::remove_all(argv[3]);
    auto [lo, hi] = std::minmax_element(over.begin(), over.end());
    std::printf("startup: %d frames at %d fps = %.1f ms waited by design%s\n", kSplashFrames + kLuaWaitFrames,
                qel::Const::FRAME_RATE, waited, waited > 1000 ? " (with the Korean notice)" : "");
    std::printf("startup: first script line after %.1f ms (median of %d), beyond the frames %.1f..%.1f ms\n",
                Median(first), kRuns, *lo, *hi);
    std::printf("startup: ms_over_frames=%.1f\n", Median(over));
    return 0;
}
