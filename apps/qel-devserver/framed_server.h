// The development server's framed TCP side: the game server's frame (four-
// byte size, two-byte type, payload; little-endian) with echo, scripted
// replies and switchable faults, for loopback use by tests and the demo.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace CLI {
class App;
}

namespace qeldev {

struct FramedFrame {
    uint16_t type = 0;
    std::string payload;
    friend bool operator==(const FramedFrame&, const FramedFrame&) = default;
};

// One scripted reply frame; `echoPayload` sends the request's payload.
struct FramedReply {
    uint16_t type = 0;
    std::string payload;
    bool echoPayload = false;
};

// Scripted replies (format in docs/framed-devserver.md): frames sent on
// accept, and the reply frames for each request type, written together.
struct FramedScript {
    std::vector<FramedFrame> greeting;
    std::map<uint16_t, std::vector<FramedReply>> replies;
};

// Parses a script; throws std::invalid_argument naming the bad line.
FramedScript ParseFramedScript(const std::string& text);

// The frame's bytes.
std::string EncodeFrame(uint16_t type, std::string_view payload);

struct FramedOptions {
    std::string host = "127.0.0.1";
    int port = -1;           // -1: no framed listener; 0: any free port
    bool echo = true;        // requests without a scripted reply are echoed
    bool sink = false;       // reads and discards the bytes without looking for frames
    std::string scriptFile;  // scripted replies, loaded by Start
    int splitMax = 0;        // > 0: writes go out in random pieces of 1..splitMax bytes
    int splitPauseUs = 300;  // pause between pieces, so that each arrives on its own
    int coalesce = 1;        // reply frames gathered into one write (flushed when input is idle)
    int delayMs = 0;         // pause before each write of replies
    int closeMidFrameAfter =
        -1;                    // >= 0: after that many reply frames on a connection, half a frame and a close
    bool stopReading = false;  // never reads (small receive buffer), so the peer's writes time out
    bool noAccept = false;     // the listener never accepts and its queue is full: connects hang
    uint32_t seed = 1;         // random piece sizes
    bool record = false;       // keep every byte received (tests)
};

// Registers the framed side's switches ("--framed-...").
void AddFramedOptions(CLI::App& app, FramedOptions& options);

class FramedServer {
  public:
    explicit FramedServer(FramedOptions options, FramedScript script = {});
    ~FramedServer();
    FramedServer(const FramedServer&) = delete;
    FramedServer& operator=(const FramedServer&) = delete;

    // Binds and listens (a port of -1 counts as 0 here); loads the script
    // file when one is named. Throws std::runtime_error.
    void Start();
    void Stop();
    int port() const { return port_; }
    const std::string& host() const { return options_.host; }

    // Run-time controls for tests and the demo.
    void SetReading(bool on);
    // Reads `bytes` more bytes (over all connections), then stops reading
    // again: a peer that takes a frame's bytes piecemeal.
    void ReadFor(uint64_t bytes);
    // Writes bytes as they are to every open connection (split as configured).
    void SendRaw(const std::string& bytes);
    void CloseConnections();

    size_t AcceptedCount() const { return accepted_.load(); }
    size_t OpenCount() const;
    uint64_t ReceivedFrameCount() const { return framesIn_.load(); }
    uint64_t ReceivedByteCount() const { return bytesIn_.load(); }
    std::vector<FramedFrame> ReceivedFrames() const;
    std::string ReceivedBytes() const;  // with `record` only

  private:
    struct Conn;
    bool Reading() const;
    void AcceptLoop();
    void Serve(const std::shared_ptr<Conn>& c);
    void Reply(Conn& c, const FramedFrame& req, std::vector<std::string>& out);
    bool Flush(Conn& c, std::vector<std::string>& out);
    bool WriteAll(Conn& c, std::string_view bytes);
    void FillBacklog();
    void ReapFinished();

    FramedOptions options_;
    FramedScript script_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{true};
    std::atomic<int64_t> readQuota_{-1};  // bytes left to read before reading stops; -1: no limit
    std::thread acceptor_;
    std::vector<int> fillers_;

    mutable std::mutex mutex_;  // conns_, frames_, bytes_, rng_
    std::condition_variable readingCv_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<FramedFrame> frames_;
    std::string bytes_;
    uint32_t rng_;
    std::atomic<size_t> accepted_{0};
    std::atomic<uint64_t> framesIn_{0};
    std::atomic<uint64_t> bytesIn_{0};
};

}  // namespace qeldev
