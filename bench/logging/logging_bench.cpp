// QELLog through its file sink against spdlog's basic file sink flushed
// after every message: 200,000 messages from one thread and from 8 threads.
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/console.h"
#include "engine/device.h"
#include "support/QELLog.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures messages per second for two loggers that write to files in one temporary directory.
// Each logger is wrapped in a small lambda taking a thread number and a message number, and Run
// drives either of them from as many threads as asked. All four runs append to the same two files,
// one per logger, so the sizes printed at the end cover the single-threaded and the 8-thread run
// together.
constexpr int kMessages = 200000;

// Splits kMessages evenly over the threads and returns the total rate. The division must come out
// even, as 200,000 / 8 = 25,000 does, because the rate is worked out from kMessages. Thread
// creation and joining are inside the measured time.
template <class Fn>
double Run(int threads, Fn&& logOne) {
    auto start = Clock::now();
    std::vector<std::thread> ts;
    int per = kMessages / threads;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < per; ++i) logOne(t, i);
        });
    for (auto& t : ts) t.join();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return kMessages / secs;
}

int main() {
    fs::path dir = fs::temp_directory_path() / ("qel-bench-logging-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine::Console::SetEcho(false);
    engine::Application::persistentDataPath = (dir / "qel").string();
    QELLog::SetIsLogFile(true);

    auto sink =
        std::make_shared<spdlog::sinks::basic_file_sink_mt>((dir / "spdlog" / "game.log").string(), true);
    auto logger = std::make_shared<spdlog::logger>("bench", sink);
    logger->set_pattern("[%H:%M:%S.%e] -- %v");
    // Trace is the lowest level, so each message is flushed as soon as it is written.
    logger->flush_on(spdlog::level::trace);

    // The numbered placeholders take the arguments in the order passed, so {0} is the message and
    // {1} the thread, matching the text logged on the spdlog side.
    auto ours = [](int t, int i) { QELLog::Debug("ResModule", "load bundle {0} of thread {1} done", i, t); };
    auto theirs = [&](int t, int i) {
        logger->info("[ResModule]: load bundle {} of thread {} done\n", i, t);
    };

    double ours1 = Run(1, ours), spd1 = Run(1, theirs);
    double ours8 = Run(8, ours), spd8 = Run(8, theirs);
    std::printf("qel    1 thread : %10.0f msg/s\n", ours1);
    std::printf("spdlog 1 thread : %10.0f msg/s\n", spd1);
    std::printf("qel    8 threads: %10.0f msg/s\n", ours8);
    std::printf("spdlog 8 threads: %10.0f msg/s\n", spd8);
    // The spdlog file is still open here, but the flush after each message means its size on disk
    // is already current.
    std::printf("qel file %ju bytes, spdlog file %ju bytes\n",
                static_cast<uintmax_t>(fs::file_size(QELLog::LogFullPath())),
                static_cast<uintmax_t>(fs::file_size(dir / "spdlog" / "game.log")));
    double r1 = ours1 / spd1, r8 = ours8 / spd8;
    std::printf("ratio 1 thread %.3f, 8 threads %.3f\n", r1, r8);
    // File logging is switched off before the directory holding the log is removed.
    QELLog::SetIsLogFile(false);
    fs::remove_all(dir);
    // Rates are better when higher, so the smaller ratio is the worse of the two cases.
    std::printf("logging: ratio=%.3f\n", r1 < r8 ? r1 : r8);
    return 0;
}
