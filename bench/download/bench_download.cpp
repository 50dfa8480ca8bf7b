// Download benchmark: 2,000 files of 4-256 KiB and 16 files of 8 MiB served
// by nginx on loopback, fetched through DownloadQueue (queue on, limit 10,
// worker writes, MD5 checked, frames at 30 per second) and by
// `aria2c -j10 --check-integrity` with the same list and digests.
//
// Prints the player's peak resident memory above idle, the longest frame,
// the MD5 throughput of QELUtils.CalcMD5 against `openssl md5` on a 256 MiB
// file, and last "download: ratio=<ours / aria2c>".
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ChildProcess.h"
#include "common/Nginx.h"
#include "common/TempDir.h"
#include "download/AbstractDownloader.h"
#include "download/DownloadQueue.h"
#include "engine/console.h"
#include "engine/player.h"
#include "support/QELUtils.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Generates a fixed set of files, serves them over HTTP and downloads them twice, once with aria2c
// and once with the engine's queue. The list of items made with the files carries name, digest and
// size, and it feeds both sides, so each fetches and checks the same data. The queue side runs as
// a game would: downloads are queued, then frames are stepped at a steady rate until a callback
// has reported every file. Memory and frame times are gathered along the way. A failure on either
// side ends the program before any figures are printed.
struct Item {
    std::string name, md5;
    int32_t size;
};

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Fast deterministic filler: content only needs to differ between files.
void Fill(std::string& buf, uint64_t seed) {
    // An xorshift state of zero would stay zero for good, so the + 1 gives seed 0 a usable start.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    // Only whole 8-byte words are written. For a 4,099-byte buffer the loop fills 4,096 bytes and
    // leaves the last 3 as the caller set them.
    for (size_t i = 0; i + 8 <= buf.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&buf[i], &x, 8);
    }
}

std::vector<Item> MakeContent(const fs::path& dir) {
    std::vector<Item> items;
    uint64_t r = 12345;
    std::string buf;
    auto add = [&](const std::string& name, size_t size, uint64_t seed) {
        // Resets the shared buffer to zeros, so the tail that Fill leaves alone does not carry
        // bytes over from the previous file.
        buf.assign(size, '\0');
        Fill(buf, seed);
        // The temporary stream closes here, so the file is complete before the server is started.
        std::ofstream(dir / name, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(size));
        items.push_back({name,
                         qel::QELUtils::CalcMD5(std::span<const uint8_t>(
                             reinterpret_cast<const uint8_t*>(buf.data()), buf.size())),
                         static_cast<int32_t>(size)});
    };
    for (int i = 0; i < 2000; ++i) {
        // A 64-bit linear congruential step that relies on unsigned wraparound. The shift below
        // drops its low bits, which are the least random in such a generator.
        r = r * 6364136223846793005ull + 1442695040888963407ull;
        // The remainder runs from 0 to 258,048, so sizes run from 4,096 to 262,144 bytes, both
        // ends included.
        size_t size = 4096 + (r >> 33) % (256 * 1024 - 4096 + 1);
        add("small" + std::to_string(i) + ".bin", size, i + 1);
    }
    // Each large file is 8 << 20 = 8,388,608 bytes. Seeds from 100,000 up stay clear of the 1 to
    // 2,000 used for the small files.
    for (int i = 0; i < 16; ++i) add("large" + std::to_string(i) + ".bin", 8u << 20, 100000 + i);
    return items;
}

// Finds the line that starts with key and returns its number, in kB. The key must include the
// colon, because std::stol skips blanks but not punctuation, and it stops by itself before the
// unit. Returns -1 if no line matches.
long StatusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// Runs a command line and returns its wall time in seconds (negative on failure).
double TimeCommand(const std::vector<std::string>& argv) {
    auto start = Clock::now();
    qeltest::ChildProcess child(argv);
    int status = child.Wait();
    double t = Since(start);
    // A child killed by a signal has no exit code, so WIFEXITED is tested first. A failed run
    // keeps its duration with the sign flipped.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -t;
}

// Results of one queue run. Times are in seconds, memory is in kB, and longestFrameIndex counts
// frames from 0.
struct OurRun {
    double wall = 0;
    double longestFrame = 0;
    int longestFrameIndex = 0, frames = 0;
    std::vector<double> frameTimes;
    long idleKb = 0, peakKb = 0;
    int failed = 0;
};

// Queues every item, then plays the main loop until all have reported. The returned wall time
// covers queueing as well as the frames.
OurRun RunQueue(const std::vector<Item>& items, const std::string& base, const fs::path& out, int limit,
                int fps) {
    OurRun run;
    engine::Player player;
    DownloadQueue::SetEnabled(true, limit);
    AbstractDownloader::SetUseThreadDownload(true);
    int pending = static_cast<int>(items.size());
    // Counts down on failure as well as success, so a bad file cannot keep the loop below waiting.
    // The counters are plain ints, so this must run on the thread that steps the player, and once
    // for each item.
    DownloaderDelgate done([&](DownloadStatus s, const DownloadBytes&) {
        --pending;
        if (s != DownloadStatus::Success) ++run.failed;
    });
    // One frame runs before the idle reading, so what the player sets up in it counts as idle
    // memory and not as download cost.
    player.Step(1.0 / 30);
    run.idleKb = StatusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here

    auto start = Clock::now();
    for (auto& it : items) {
        DownloadQueue::Add({base + it.name, it.md5, (out / it.name).string(), it.name, "", it.size}, false,
                           false);
        // The same delegate is attached after each Add, so pending drops for each file and not
        // once for the whole batch.
        DownloadQueue::AddCallback(done);
        DownloadQueue::Start();
    }
    const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    auto next = Clock::now();
    while (pending > 0) {
        auto f0 = Clock::now();
        player.Step(1.0 / fps);
        // Measured before the sleep, so it holds only the work done in the frame and not the
        // pacing.
        double took = Since(f0);
        // Uses run.frames before it is increased, which makes the recorded index zero-based.
        if (took > run.longestFrame) run.longestFrame = took, run.longestFrameIndex = run.frames;
        run.frameTimes.push_back(took);
        ++run.frames;
        // Deadlines advance by a fixed step and not from the current time. At 30 fps, a first
        // frame of 50 ms overruns its 33.3 ms deadline and does not sleep, and the next frame
        // still aims for 66.7 ms, so the average rate recovers.
        next += frame;
        std::this_thread::sleep_until(next);
    }
    run.wall = Since(start);
    run.peakKb = StatusKb("VmHWM:");
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults are the measured configuration; other values are for exploring.
    int limit = 10, fps = 30;
    // Reads the arguments as name and value pairs. A last name without a value is ignored, as are
    // unknown names.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--limit") limit = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--fps") fps = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--write-wait-ms")
            AbstractDownloader::SetWriteWaitBudget(static_cast<float>(std::atof(argv[i + 1]) / 1000));
    }
    engine::Console::SetEcho(false);
    qeltest::TempDir work("qel-bench-download");
    fs::create_directories(work / "content");
    std::cout << "generating content..." << std::endl;
    auto items = MakeContent(work / "content");
    qeltest::Nginx nginx(work / "content", 2);

    // aria2c with the same list and digests, into a fresh directory.
    {
        // The enclosing block closes the list, and so flushes it, before aria2c reads it.
        std::ofstream list(work / "aria2.txt");
        for (auto& it : items)
            list << nginx.BaseUrl() << it.name << "\n  checksum=md5=" << it.md5 << "\n  out=" << it.name
                 << "\n";
    }
    fs::create_directories(work / "aria2");
    double aria =
        TimeCommand({"/usr/bin/aria2c", "-j10", "--check-integrity=true", "-i", (work / "aria2.txt").string(),
                     "-d", (work / "aria2").string(), "--file-allocation=none", "--console-log-level=error",
                     "--summary-interval=0", "--quiet=true", "--auto-file-renaming=false"});
    if (aria < 0) {
        std::cerr << "aria2c failed" << std::endl;
        return 1;
    }

    fs::create_directories(work / "ours");
    OurRun ours = RunQueue(items, nginx.BaseUrl(), work / "ours", limit, fps);
    if (ours.failed) {
        std::cerr << ours.failed << " downloads failed" << std::endl;
        return 1;
    }

    // MD5 of a 256 MiB file: the framework's digest against openssl.
    fs::remove_all(work / "aria2");
    // Both download directories go before the 256 MiB file is written, which limits the disk space
    // in use at once.
    fs::remove_all(work / "ours");
    {
        // The file is written as 256 blocks of 1 MiB, each with its own seed, so the whole of it
        // is never held in memory. The block's end closes it before hashing.
        std::string buf(1u << 20, '\0');
        std::ofstream big(work / "md5.bin", std::ios::binary);
        for (int i = 0; i < 256; ++i) {
            Fill(buf, 777 + i);
            big.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        }
    }
    qel::QELUtils::CalcMD5(work / "md5.bin");  // warm the page cache
    auto m0 = Clock::now();
    qel::QELUtils::CalcMD5(work / "md5.bin");
    double ourMd5 = Since(m0);
    // This time includes starting the openssl process, while ours is measured inside this one.
    double sslMd5 =
        TimeCommand({"/usr/bin/openssl", "md5", "-out", "/dev/null", (work / "md5.bin").string()});

    std::printf("download: files=%zu limit=%d fps=%d frames=%d ours=%.2fs aria2c=%.2fs\n", items.size(),
                limit, fps, ours.frames, ours.wall, aria);
    std::printf("download: memory idle=%.1f MiB peak=%.1f MiB above_idle=%.1f MiB (bar 64)\n",
                ours.idleKb / 1024.0, ours.peakKb / 1024.0, (ours.peakKb - ours.idleKb) / 1024.0);
    std::printf("download: longest main-thread frame=%.1f ms (frame %d)\n", ours.longestFrame * 1000,
                ours.longestFrameIndex);
    // Sorting loses the frame order, which is why the longest frame's index was recorded during
    // the run.
    std::sort(ours.frameTimes.begin(), ours.frameTimes.end());
    // Picks the sorted frame time at position q * n, in milliseconds. With 300 frames, pct(0.5)
    // reads index 150. The cap keeps the index in range even for q = 1.
    auto pct = [&](double q) {
        return ours.frameTimes[std::min(
                   ours.frameTimes.size() - 1,
                   static_cast<size_t>(q * static_cast<double>(ours.frameTimes.size())))] *
               1000;
    };
    std::printf(
        "download: main-thread frame p50=%.1f ms p95=%.1f ms p99=%.1f ms (write wait budget %.1f ms)\n",
        pct(0.5), pct(0.95), pct(0.99), AbstractDownloader::WriteWaitBudget() * 1000);
    std::printf("download: md5 256 MiB ours=%.0f MiB/s openssl=%.0f MiB/s\n", 256 / ourMd5,
                256 / std::abs(sslMd5));
    std::printf("download: ratio=%.2f\n", ours.wall / aria);
    return 0;
}
