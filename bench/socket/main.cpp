// Messages per second through SocketConnection (frame loop uncapped) against
// a plain blocking client with the same framing and no threads or queues:
// 256-byte messages echoed with 64 in flight, and one-way 4 KiB frames. The
// anchor's figures use the connection's socket buffer sizes; the plain
// client with the system's defaults is printed beside them.
// Last line: "socket: ratio=<ours / plain with the same options, 64 in flight>".
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/qel-devserver/framed_server.h"
#include "engine/console.h"
#include "engine/device.h"
#include "engine/player.h"
#include "net/SocketConnection.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Both echo loops keep this many messages outstanding and read the same number back after the
// clock stops, so their rates compare only while they share it.
constexpr int kInFlight = 64;
constexpr size_t kEchoPayload = 256;
constexpr size_t kOneWayPayload = 4096;
constexpr int kOneWayFrames = 20000;
constexpr auto kEchoRun = std::chrono::milliseconds(1500);
constexpr int kTrials = 3;

// The double-based duration keeps the fraction: a run of 1.5 s divides the count by 1.5, where
// whole seconds would divide it by 1.
double Seconds(clock_type::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Sorts its own copy, so the caller's sample order is kept. Trials of 90, 110 and 100 give index 1
// of the sorted list, 100. An even count would give the upper of the two middle values, and the
// list must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---- the plain client -----------------------------------------------------------

class PlainClient {
  public:
    // With `connectionBuffers` the socket gets the buffer sizes that
    // SocketConnection sets on its own.
    explicit PlainClient(int port, bool connectionBuffers = false) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (connectionBuffers) {
            // Set before connect because TCP settles its window scaling in the handshake, so a
            // larger receive buffer set afterwards may not be fully used.
            int rcv = SocketConnection::RECEIVE_BUFFER_SIZE, snd = SocketConnection::SEND_BUFFER_SIZE;
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
            setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect");
    }
    ~PlainClient() { ::close(fd_); }

    void Write(const std::string& frame) {
        size_t off = 0;
        while (off < frame.size()) {
            // send may take only part of the frame, so the loop resumes at off until the rest is
            // handed over. MSG_NOSIGNAL turns a closed peer into an error return instead of a
            // SIGPIPE that would end the process.
            ssize_t n = ::send(fd_, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send");
            off += static_cast<size_t>(n);
        }
    }
    // TCP keeps no message boundaries, so one recv can return less than n. A return of 0 means the
    // peer closed before the expected data was complete and counts as a failure. A request for 0
    // bytes returns without touching the socket, which lets empty payloads through.
    void ReadExactly(char* p, size_t n) {
        while (n > 0) {
            ssize_t k = ::recv(fd_, p, n, 0);
            if (k <= 0) throw std::runtime_error("recv");
            p += k;
            n -= static_cast<size_t>(k);
        }
    }
    // One frame: header, then payload.
    void ReadFrame(std::string& payload) {
        char h[6];
        ReadExactly(h, 6);
        // The size is the first four bytes, lowest first: 00 01 00 00 gives 256. The unsigned
        // casts stop bytes of 0x80 and above from sign-extending over the others. The last two
        // header bytes are read to stay aligned with the stream but are not used.
        uint32_t size = static_cast<unsigned char>(h[0]) | static_cast<unsigned char>(h[1]) << 8 |
                        static_cast<unsigned char>(h[2]) << 16 |
                        static_cast<uint32_t>(static_cast<unsigned char>(h[3])) << 24;
        payload.resize(size);
        ReadExactly(payload.data(), size);
    }

  private:
    int fd_ = -1;
};

double PlainEcho(int port, bool connectionBuffers) {
    PlainClient c(port, connectionBuffers);
    const std::string frame = qeldev::EncodeFrame(1, std::string(kEchoPayload, 'e'));
    // Fills the window first. After that each frame read is replaced by one written, which holds
    // the count at 64 until the time is up.
    for (int i = 0; i < kInFlight; ++i) c.Write(frame);
    std::string payload;
    long done = 0;
    auto start = clock_type::now();
    while (clock_type::now() - start < kEchoRun) {
        c.ReadFrame(payload);
        ++done;
        c.Write(frame);
    }
    // Taken before the drain, so the last 64 reads add neither messages nor time to the rate.
    double rate = done / Seconds(clock_type::now() - start);
    for (int i = 0; i < kInFlight; ++i) c.ReadFrame(payload);
    return rate;
}

double PlainOneWay(qeldev::FramedServer& sink, bool connectionBuffers) {
    PlainClient c(sink.port(), connectionBuffers);
    const std::string frame = qeldev::EncodeFrame(2, std::string(kOneWayPayload, 'o'));
    // The sink's count runs on across trials, so the target starts from its present value; 20000
    // frames of 4102 bytes add 82,040,000. Waiting for that count matters because Write returns
    // once the data is in the socket buffer, before the sink has read it.
    const uint64_t target = sink.ReceivedByteCount() + uint64_t(kOneWayFrames) * frame.size();
    auto start = clock_type::now();
    for (int i = 0; i < kOneWayFrames; ++i) c.Write(frame);
    while (sink.ReceivedByteCount() < target) std::this_thread::yield();
    return kOneWayFrames / Seconds(clock_type::now() - start);
}

// ---- through SocketConnection ---------------------------------------------------

SocketConnection* ConnectedConnection(engine::Player& player, int port) {
    SocketConnection* conn = SocketConnection::Create();
    bool connected = false;
    conn->OnSocketConnected = [&](SocketConnection*) { connected = true; };
    conn->OnSocketError = [](SocketConnection*, const std::string& e) { throw std::runtime_error(e); };
    conn->Connect("127.0.0.1", port);
    auto limit = clock_type::now() + std::chrono::seconds(10);
    while (!connected) {
        if (clock_type::now() > limit) throw std::runtime_error("no connection");
        player.Step(0);
    }
    // The handler refers to the local flag, which is gone after the return, so it must be removed
    // here. The error handler captures nothing and stays in place for the measurement.
    conn->OnSocketConnected = nullptr;
    return conn;
}

double OursEcho(int port) {
    engine::Player player;
    SocketConnection* conn = ConnectedConnection(player, port);
    const std::string payload(kEchoPayload, 'e');
    long done = 0;
    bool measuring = true;
    clock_type::time_point start;
    double rate = 0;
    // Works in two phases that share the counter. While measuring, done counts up and each echo is
    // answered with a new message. The message that ends the run has already sent its replacement,
    // so 64 are still out; done then becomes 64 and counts down, and the last echo brings it to 0
    // and ends player.Run().
    conn->OnSocketMessage = [&](SocketConnection* c, int32_t, const std::string&) {
        if (!measuring) {
            if (--done == 0) player.RequestQuit();
            return;
        }
        ++done;
        c->Send(1, payload);
        if (clock_type::now() - start >= kEchoRun) {
            rate = done / Seconds(clock_type::now() - start);
            measuring = false;
            done = kInFlight;  // drain what is still in flight
        }
    };
    start = clock_type::now();
    for (int i = 0; i < kInFlight; ++i) conn->Send(1, payload);
    engine::Application::targetFrameRate = -1;  // uncapped
    player.Run();
    conn->Dispose();
    return rate;
}

double OursOneWay(qeldev::FramedServer& sink) {
    engine::Player player;
    SocketConnection* conn = ConnectedConnection(player, sink.port());
    const std::string payload(kOneWayPayload, 'o');
    // The 6 is the frame header, which the sink counts too: 4096 + 6 = 4102 bytes a frame, the
    // same total as in PlainOneWay.
    const uint64_t target = sink.ReceivedByteCount() + uint64_t(kOneWayFrames) * (payload.size() + 6);
    auto start = clock_type::now();
    for (int i = 0; i < kOneWayFrames; ++i) conn->Send(2, payload);
    while (sink.ReceivedByteCount() < target) player.Step(0);
    double rate = kOneWayFrames / Seconds(clock_type::now() - start);
    conn->Dispose();
    return rate;
}

}  // namespace

int main() {
    engine::Console::SetEcho(false);
    qeldev::FramedOptions echoOpts;
    echoOpts.port = 0;
    qeldev::FramedServer echo(echoOpts);
    echo.Start();
    qeldev::FramedOptions sinkOpts;
    sinkOpts.port = 0;
    sinkOpts.sink = true;
    qeldev::FramedServer sink(sinkOpts);
    sink.Start();

    std::vector<double> plainEcho, plainEchoBuf, oursEcho, plainOne, plainOneBuf, oursOne;
    // Each trial runs all six variants in turn, so a slow spell of the machine is less likely to
    // fall on one variant alone.
    for (int t = 0; t < kTrials; ++t) {
        plainEcho.push_back(PlainEcho(echo.port(), false));
        plainEchoBuf.push_back(PlainEcho(echo.port(), true));
        oursEcho.push_back(OursEcho(echo.port()));
        plainOne.push_back(PlainOneWay(sink, false));
        plainOneBuf.push_back(PlainOneWay(sink, true));
        oursOne.push_back(OursOneWay(sink));
    }
    const double pe = Median(plainEcho), oe = Median(oursEcho), po = Median(plainOne), oo = Median(oursOne);
    const double pb = Median(plainOneBuf), peb = Median(plainEchoBuf);
    // Counts payload only, without headers: 4096 bytes are 1/256 MiB, so 25600 frames/s print as
    // 100.0 MiB/s.
    const double mib = kOneWayPayload / (1024.0 * 1024.0);
    std::printf(
        "socket: echo %zu-byte messages, %d in flight: ours %.0f msg/s, plain %.0f msg/s (ratio %.2f)\n",
        kEchoPayload, kInFlight, oe, pe, oe / pe);
    std::printf("socket: echo, plain with the connection's socket buffer sizes: %.0f msg/s, ratio %.2f\n",
                peb, oe / peb);
    std::printf(
        "socket: one-way %zu-byte frames: ours %.0f frames/s (%.1f MiB/s), plain %.0f frames/s (%.1f MiB/s), "
        "ratio %.2f\n",
        kOneWayPayload, oo, oo * mib, po, po * mib, oo / po);
    std::printf(
        "socket: one-way, plain with the connection's socket buffer sizes: %.0f frames/s (%.1f MiB/s), "
        "ratio %.2f\n",
        pb, pb * mib, oo / pb);
    // The anchor is the plain client with the same socket options as ours.
    std::printf("socket: one-way ratio=%.2f\n", oo / pb);
    // Above 1 means SocketConnection was faster: 300000 against 400000 msg/s prints 0.75. This has
    // to remain the last line printed.
    std::printf("socket: ratio=%.2f\n", oe / peb);
    return 0;
}
