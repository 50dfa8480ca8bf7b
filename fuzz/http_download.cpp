// What the content server answers, byte for byte: a loopback server replies
// to every request with the input (status line, headers, body) and closes.
// The downloader reports success only with a file whose bytes match the
// expected MD5, and leaves no destination file when it fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "FuzzLoopback.h"
#include "FuzzScratch.h"
#include "download/ResDownloader.h"
#include "engine/console.h"
#include "engine/player.h"
#include "support/QELUtils.h"

namespace fs = std::filesystem;

namespace {

std::string Md5(std::string_view s) {
    return qel::QELUtils::CalcMD5(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Accepts connections and answers each with the current response.
class RawServer {
  public:
    RawServer() {
        fd_ = fuzzloop::Listen(&port_);
        std::thread([this] { Loop(); }).detach();
    }
    int port() const { return port_; }
    void SetResponse(std::string r) {
        std::lock_guard lock(m_);
        response_ = std::move(r);
    }

  private:
    void Loop() {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            // The request head, then the answer whatever it asked.
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 2000) != 1) break;
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            std::string r;
            {
                std::lock_guard lock(m_);
                r = response_;
            }
            for (size_t at = 0; at < r.size();) {
                ssize_t n = ::send(c, r.data() + at, r.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::mutex m_;
    std::string response_;
};

struct Harness {
    engine::Player player;
    RawServer server;
    fs::path dir = fuzzscratch::Dir("http");
    int n = 0;
    Harness() { AbstractDownloader::SetUseThreadDownload(false); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* h = [] {
        engine::Console::SetEcho(false);
        return new Harness();
    }();
    std::string response(reinterpret_cast<const char*>(data), size);
    // Redirects are followed by the client: keep every request on loopback.
    std::string lower = response;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("location") != std::string::npos) return 0;
    auto bodyAt = response.find("\r\n\r\n");
    std::string body = bodyAt == std::string::npos ? std::string() : response.substr(bodyAt + 4);
    const std::string md5 = Md5(body);
    h->server.SetResponse(response);

    const std::string name = "f" + std::to_string(h->n++);
    const fs::path dest = h->dir / name;
    const std::string url = "http://127.0.0.1:" + std::to_string(h->server.port()) + "/" + name + "." + md5;
    int calls = 0;
    DownloadStatus status = DownloadStatus::Progress;
    DownloadRequest request;
    request.url = url;
    request.md5 = md5;
    request.filePath = dest.string();
    request.abUrl = "ab/" + name;
    request.progressKey = "key";
    request.size = static_cast<int32_t>(body.size());
    auto d = ResDownloader::Loader(request);
    if (!d) std::abort();
    d->AddCallback(DownloaderDelgate([&](DownloadStatus s, const DownloadBytes&) {
        ++calls;
        status = s;
    }));
    d->Start();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (calls == 0) {
        if (std::chrono::steady_clock::now() > end) std::abort();  // never finished
        h->player.Step(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (status == DownloadStatus::Success) {
        if (Md5(fuzzscratch::Read(dest)) != md5) std::abort();  // success with other bytes
    } else if (fs::exists(dest)) {
        std::abort();  // a failure left a destination file
    }
    AbstractDownloader::ReleaseAll();
    for (auto& e : fs::directory_iterator(h->dir)) fs::remove_all(e.path());
    return 0;
}
