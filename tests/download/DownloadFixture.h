// Shared set-up of the download tests: a player, content served by nginx
// or qel-devserver, a destination directory and recorded outcomes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "common/ConsoleCapture.h"
#include "common/DevServer.h"
#include "common/FrameLoop.h"
#include "common/Nginx.h"
#include "common/TempDir.h"
#include "download/AbstractDownloader.h"
#include "download/DownloadFile.h"
#include "download/DownloadQueue.h"
#include "download/ResDownloader.h"
#include "engine/network/http.h"
#include "engine/player.h"
#include "support/QELUtils.h"

namespace dltest {

// The standard fixes the output of mt19937, so the same seed and length give the same bytes on
// each run. Each byte keeps the low eight bits of one draw.
inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

inline std::string Md5(const std::string& s) {
    return qel::QELUtils::CalcMD5(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// The inner cast keeps bytes above 127 from reaching toupper as negative values, which is
// undefined behaviour.
inline std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// status starts as Progress, so an outcome nobody reported to can't pass a check for Success or
// Failed.
struct Outcome {
    int calls = 0;
    DownloadStatus status = DownloadStatus::Progress;
    DownloadBytes bytes;
    bool done() const { return calls > 0; }
};

// The delegate holds a reference, so the Outcome must outlive any call to it. Calls are counted so
// that a test can catch a second one; status and bytes hold the last call.
inline DownloaderDelgate Record(Outcome& o) {
    return DownloaderDelgate([&o](DownloadStatus s, const DownloadBytes& b) {
        ++o.calls;
        o.status = s;
        o.bytes = b;
    });
}

class DownloadFixture : public ::testing::Test {
  protected:
    // These settings are static and would carry over from the previous test.
    void SetUp() override {
        AbstractDownloader::SetUseThreadDownload(false);
        AbstractDownloader::SetWriteWaitBudget(AbstractDownloader::DEFAULT_WRITE_WAIT_BUDGET);
        DownloadQueue::Enabled = false;
        DownloadQueue::Paused = false;
        DownloadQueue::DownloadLimitNum = 10;
        DownloadQueue::Queue.clear();
    }
    void TearDown() override {
        engine::HTTPManager::SetQuitting(false);
        AbstractDownloader::ReleaseAll();
    }

    // Puts `bytes` on the content server under `name`.
    void Serve(const std::string& name, const std::string& bytes) {
        qeltest::WriteFile(content / name, bytes);
    }

    // Started on first use, so tests that need no server don't launch one.
    qeltest::Nginx& nginx() {
        if (!nginx_) nginx_ = std::make_unique<qeltest::Nginx>(content.path());
        return *nginx_;
    }
    qeltest::DevServer& dev() {
        if (!dev_) dev_ = std::make_unique<qeltest::DevServer>(content.path());
        return *dev_;
    }

    std::string Dest(const std::string& name) const { return (dest / name).string(); }

    // Attaches the callback before Start. For a URL that Loader refuses, it returns null and `out`
    // stays at zero calls.
    std::shared_ptr<ResDownloader> Fetch(const std::string& url, const std::string& md5,
                                         const std::string& path, int32_t size, Outcome& out) {
        auto d = ResDownloader::Loader({url, md5, path, "ab/" + path, "key", size});
        if (d) {
            d->AddCallback(Record(out));
            d->Start();
        }
        return d;
    }

    bool Wait(const Outcome& out) {
        return qeltest::RunUntil(player, [&] { return out.done(); });
    }

    // Declared before the servers, so destruction in reverse order ends the servers before the
    // directory they serve is removed.
    qeltest::TempDir content{"qel-content"};
    qeltest::TempDir dest{"qel-dest"};
    qeltest::ConsoleCapture log;
    engine::Player player;

  private:
    std::unique_ptr<qeltest::Nginx> nginx_;
    std::unique_ptr<qeltest::DevServer> dev_;
};

}  // namespace dltest
