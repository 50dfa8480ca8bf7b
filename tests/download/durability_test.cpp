// What a download leaves behind when the process dies or the disk fills.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "DownloadFixture.h"

namespace fs = std::filesystem;
using namespace dltest;

namespace {

class Durability : public DownloadFixture {};

// Old and new versions of each destination; a killed download may leave
// either, never anything else.
TEST_F(Durability, KilledAtAnyMomentLeavesNoTornDestination) {
    // The old content is size / 2 + 17 bytes and the new one size bytes, for example 30017 against
    // 60000. Both are random, so a truncated file or a mix of the two matches neither version.
    struct File {
        std::string name, oldContent, newContent;
    };
    std::vector<File> files;
    unsigned seed = 100;
    for (size_t size : {60000u, 400000u, 700000u, 1500000u, 3000000u}) {
        std::string name = "file" + std::to_string(size) + ".bin";
        // Braced initialisers are evaluated left to right, so the two seed++ have a fixed order:
        // the first file takes seed 100 for its old bytes and 101 for its new ones.
        files.push_back({name, RandomBytes(size / 2 + 17, seed++), RandomBytes(size, seed++)});
        Serve(name, files.back().newContent);
    }
    auto run = [&](bool worker) {
        // The helper wants four fixed entries and then name, md5 and size for each file. Five
        // files make 4 + 15 = 19 arguments, which passes its (argc - 4) % 3 check.
        std::vector<std::string> argv{QEL_KILL_HELPER, nginx().BaseUrl(), dest.str(), worker ? "1" : "0"};
        for (auto& f : files) {
            argv.push_back(f.name);
            argv.push_back(Md5(f.newContent));
            argv.push_back(std::to_string(f.newContent.size()));
        }
        return std::make_unique<qeltest::ChildProcess>(argv, true);
    };
    // Has to run before each round. Otherwise new content left by an earlier round would be
    // counted as the work of the current one.
    auto resetDestinations = [&] {
        for (auto& f : files) qeltest::WriteFile(dest / f.name, f.oldContent);
    };

    // One full run tells how long a batch takes here.
    resetDestinations();
    // The clock starts before the child does, so process start-up is part of the measured time and
    // a kill can also land before the first byte arrives.
    auto start = std::chrono::steady_clock::now();
    {
        auto child = run(true);
        ASSERT_EQ(child->ReadLine(30), "done");
    }
    double full = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto& f : files) ASSERT_TRUE(qeltest::ReadFile(dest / f.name) == f.newContent) << f.name;

    // The seed fixes the sequence of draws, but they are scaled by the measured time, so the kill
    // moments still differ between machines.
    std::mt19937 rng(20261223);
    std::uniform_real_distribution<double> moment(0.0, full);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 40; ++round) {
        resetDestinations();
        // Even rounds download on the worker and odd ones without it, 20 rounds each.
        auto child = run(round % 2 == 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(rng)));
        child->Signal(SIGKILL);
        // Reaping the child first means no process is still writing when the files are read.
        child->Wait();
        for (auto& f : files) {
            std::string now = qeltest::ReadFile(dest / f.name);
            bool isOld = now == f.oldContent, isNew = now == f.newContent;
            ASSERT_TRUE(isOld || isNew)
                << f.name << " torn in round " << round << " (" << now.size() << " bytes)";
            sawOld += isOld;
            sawNew += isNew;
        }
    }
    // The 40 rounds check 200 files. Seeing both versions shows that some kills came before a file
    // was replaced and some after; with only one of them the rounds would prove little.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);

    // The next attempt clears whatever temporary files the killed ones left.
    resetDestinations();
    {
        auto child = run(false);
        ASSERT_EQ(child->ReadLine(30), "done");
    }
    for (auto& f : files) {
        EXPECT_TRUE(qeltest::ReadFile(dest / f.name) == f.newContent) << f.name;
        EXPECT_FALSE(fs::exists(dest / (f.name + ".tmp"))) << f.name;
    }
}

struct FullDiskCase {
    const char* name;
    int32_t size;
    bool worker;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDisk : public DownloadFixture, public ::testing::WithParamInterface<FullDiskCase> {
  protected:
    // Runs after a skipped test too, hence the check of mounted_. MNT_DETACH lets the unmount
    // succeed while something still holds the mount. The disk-full error is static state and would
    // otherwise carry over into the next test.
    void TearDown() override {
        DownloadFixture::TearDown();
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
        AbstractDownloader::ClearDiskFullErrorForTests();
    }
    // A 256 KiB file system at `disk_`; false when this process may not mount one.
    bool MountSmallDisk() {
        disk_ = (dest / "small-disk").string();
        fs::create_directories(disk_);
        mounted_ = ::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k") == 0;
        return mounted_;
    }
    std::string disk_;
    bool mounted_ = false;
};

TEST_P(FullDisk, SetsTheFlagFailsTheDownloadAndRefusesLaterOnes) {
    const auto& c = GetParam();
    // GTEST_SKIP returns from the test body, so nothing below runs without the small mount and the
    // real disk is never filled.
    if (!MountSmallDisk()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN); skipped";
    // The smallest case is 400000 bytes against 262144 on the mount, so no case can fit.
    std::string body = RandomBytes(static_cast<size_t>(c.size), 42);
    Serve("big.bin", body);
    Serve("small.bin", "fits");
    AbstractDownloader::SetUseThreadDownload(c.worker);
    std::string path = disk_ + "/dir/big.bin";
    Outcome out;
    Fetch(nginx().BaseUrl() + "big.bin", Md5(body), path, c.size, out);
    ASSERT_TRUE(Wait(out));
    EXPECT_EQ(out.status, DownloadStatus::Failed);
    EXPECT_TRUE(AbstractDownloader::IsDiskFullError());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".tmp"));  // the partial file gives its space back

    // From now on nothing starts, and the refused download still finishes.
    Outcome refused;
    // Four bytes would fit now that the partial file is gone, so this failure comes from the flag
    // and not from a lack of space.
    auto d = Fetch(nginx().BaseUrl() + "small.bin", "", disk_ + "/small.bin", 4, refused);
    ASSERT_TRUE(Wait(refused));
    EXPECT_EQ(refused.status, DownloadStatus::Failed);
    EXPECT_EQ(d->Downloaded(), 0);
    EXPECT_FALSE(fs::exists(disk_ + "/small.bin"));
}

// The last argument turns the case name into the test name suffix, which may hold only letters,
// digits and underscores and must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Paths, FullDisk,
                         ::testing::Values(FullDiskCase{"whole_body", 400000, false},
                                           FullDiskCase{"streamed_main_thread", 1500000, false},
                                           FullDiskCase{"streamed_worker", 1500000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
