// The framed receive path as the game server reaches it: the input is what
// the server sends on one real loopback connection, then it closes. Every
// whole frame within the size limit must arrive, in order and intact, and
// nothing else; a size above the limit ends the connection with an error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FuzzLoopback.h"
#include "engine/console.h"
#include "engine/player.h"
#include "net/SocketConnection.h"

namespace {

struct Expected {
    std::vector<std::pair<int32_t, std::string>> messages;
    bool refused = false;  // a size field above the limit
};

// The frames of the byte stream: four-byte size, two-byte type, payload (little-endian).
Expected Frames(const uint8_t* p, size_t n) {
    Expected e;
    size_t at = 0;
    while (n - at >= 4) {
        uint32_t size = p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
        if (size > SocketConnection::ServerResponseSizeLimit) {
            e.refused = true;
            break;
        }
        if (n - at - 4 < 2 || n - at - 6 < size) break;
        int32_t type = p[at + 4] | p[at + 5] << 8;
        e.messages.emplace_back(type, std::string(reinterpret_cast<const char*>(p + at + 6), size));
        at += 6 + size;
    }
    return e;
}

struct Harness {
    engine::Player player;
    SocketConnection* conn = nullptr;
    int listener = -1;
    int port = 0;
    std::vector<std::pair<int32_t, std::string>> got;
    bool disconnected = false, error = false, connected = false, connectTimedOut = false;

    Harness() {
        conn = SocketConnection::Create();
        conn->OnSocketConnected = [this](SocketConnection*) { connected = true; };
        conn->OnSocketDisconnected = [this](SocketConnection*) { disconnected = true; };
        conn->OnConnectTimedout = [this](SocketConnection*) { connectTimedOut = true; };
        conn->OnSocketError = [this](SocketConnection*, const std::string&) { error = true; };
        conn->OnSocketMessage = [this](SocketConnection*, int32_t type, const std::string& payload) {
            got.emplace_back(type, payload);
        };
        listener = fuzzloop::Listen(&port);
    }

    template <class F>
    bool Pump(F done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            player.Step(1.0 / 60);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* h = [] {
        engine::Console::SetEcho(false);
        return new Harness();
    }();
    h->got.clear();
    h->disconnected = h->error = h->connected = h->connectTimedOut = false;
    h->conn->Connect("127.0.0.1", h->port);
    // The connect thread reaches the listener; on a loaded machine that may
    // take a while, so frames run meanwhile and only a report ends the wait.
    pollfd pfd{h->listener, POLLIN, 0};
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::poll(&pfd, 1, 10) != 1) {
        h->player.Step(1.0 / 60);
        if (h->error || h->connectTimedOut || std::chrono::steady_clock::now() > until) {
            std::fprintf(stderr, "no connection: error=%d connect-timeout=%d\n", h->error,
                         h->connectTimedOut);
            std::abort();
        }
    }
    int peer = ::accept(h->listener, nullptr, nullptr);
    if (peer < 0) std::abort();
    if (!h->Pump([&] { return h->connected; })) std::abort();
    for (size_t at = 0; at < size;) {
        ssize_t n = ::send(peer, data + at, size - at, MSG_NOSIGNAL);
        if (n <= 0) break;  // the client refused the stream and closed
        at += static_cast<size_t>(n);
    }
    Expected want = Frames(data, size);
    // While the server keeps the connection open every whole frame arrives.
    if (!want.refused && !h->Pump([&] { return h->got.size() >= want.messages.size(); })) std::abort();
    ::close(peer);
    if (!h->Pump([&] { return h->disconnected; })) std::abort();  // the end is always reported
    // After a refused size the connection is gone, and messages not yet
    // handed over are dropped with it: what arrived is a prefix, in order.
    if (h->got.size() > want.messages.size() ||
        !std::equal(h->got.begin(), h->got.end(), want.messages.begin()) || h->error != want.refused)
        std::abort();
    h->conn->Disconnect();
    h->player.Step(1.0 / 60);
    return 0;
}
