// Helpers of the connection tests: a player with a connection whose events
// are recorded as texts, and a pump that runs frames until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/qel-devserver/framed_server.h"
#include "engine/console.h"
#include "engine/player.h"
#include "net/SocketConnection.h"

namespace nettest {

// Runs frames until `done` holds; false when `limit` passed first. The limit
// only guards against a hang, it measures nothing.
inline bool PumpUntil(engine::Player& player, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running a frame.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Each frame is told that a sixtieth of a second passed, while the loop sleeps only 200
        // microseconds, so frames follow each other much faster than in real play.
        player.Step(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Waits (without frames) until `done` holds.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    // No Step is called here, so a condition that depends on the player's frames would only run
    // into the limit; use it for what the server does by itself.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A payload of `n` bytes that differs with `seed`, so a misplaced byte shows.
inline std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // As 131 is odd, 256 neighbouring bytes all differ. With seed 1 the payload starts 7, 138, 13,
    // the third being 269 & 0xFF.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
    return s;
}

// The Error event of a message that was cancelled after part of its frame
// (`frameBytes` long) went out.
inline void ExpectCancelledCutError(const std::string& event, const std::string& where, size_t frameBytes) {
    // Only the text before the number of bytes sent and the total after it are compared, because
    // where the write was cut varies from run to run.
    const std::string head = "error:SocketConnection." + where + ": the current message was cancelled after ";
    EXPECT_EQ(event.rfind(head, 0), 0u) << event;
    EXPECT_NE(event.find(" of its " + std::to_string(frameBytes) + " bytes went out;"), std::string::npos)
        << event;
}

// Counts direct entries only, without descending into subdirectories; a directory that cannot be
// opened throws.
inline size_t CountEntries(const char* dir) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

inline std::unique_ptr<qeldev::FramedServer> StartServer(qeldev::FramedOptions o = {},
                                                         qeldev::FramedScript s = {}) {
    // A negative port becomes 0, which by socket convention lets the system pick a free one; tests
    // read the real number from port().
    if (o.port < 0) o.port = 0;
    auto server = std::make_unique<qeldev::FramedServer>(std::move(o), std::move(s));
    server->Start();
    return server;
}

// Gives each test a player and a connection whose callbacks append to events_ in the order they
// fire, so a test can compare the whole sequence. The callbacks hold a pointer to the fixture.
class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::Console::SetEcho(false);
        player_ = std::make_unique<engine::Player>();
        conn_ = SocketConnection::Create();
        ref_ = conn_;
        conn_->OnSocketConnected = [this](SocketConnection*) { events_.push_back("connected"); };
        conn_->OnSocketDisconnected = [this](SocketConnection*) { events_.push_back("disconnected"); };
        conn_->OnConnectTimedout = [this](SocketConnection*) { events_.push_back("connect-timeout"); };
        conn_->OnSendTimedout = [this](SocketConnection*) { events_.push_back("send-timeout"); };
        conn_->OnSocketError = [this](SocketConnection*, const std::string& e) {
            events_.push_back("error:" + e);
        };
        conn_->OnSocketMessage = [this](SocketConnection*, int32_t type, const std::string& payload) {
            // The type arrives as int32_t and is narrowed to the 16 bits of a FramedFrame, so
            // messages_ can be compared with frames directly.
            messages_.push_back({static_cast<uint16_t>(type), payload});
            events_.push_back("msg:" + std::to_string(type));
        };
    }
    void TearDown() override {
        // Asks ref_ and not the raw conn_, and skips Dispose when it yields null. The player is
        // released only afterwards.
        if (SocketConnection* c = ref_.get()) c->Dispose();
        player_.reset();
    }

    bool Pump(const std::function<bool()>& done) { return PumpUntil(*player_, done); }
    bool Has(const std::string& ev) const {
        return std::find(events_.begin(), events_.end(), ev) != events_.end();
    }
    size_t CountOf(const std::string& ev) const { return std::count(events_.begin(), events_.end(), ev); }
    bool HasPrefix(const std::string& prefix) const {
        for (auto& e : events_)
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    }
    void ConnectTo(const qeldev::FramedServer& server, const std::string& host = "127.0.0.1") {
        // Counting from the present number lets a test connect more than once. An "error:" text
        // left from earlier would end the wait too soon, so clear events_ before reconnecting
        // after an error.
        size_t before = CountOf("connected");
        conn_->Connect(host, server.port());
        ASSERT_TRUE(Pump([&] { return CountOf("connected") > before || HasPrefix("error:"); }));
        // A failed ASSERT only leaves this function; callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop the test as well.
        ASSERT_EQ(CountOf("connected"), before + 1) << (events_.empty() ? "" : events_.back());
    }

    std::unique_ptr<engine::Player> player_;
    SocketConnection* conn_ = nullptr;
    engine::Ref<SocketConnection> ref_;
    std::vector<std::string> events_;
    std::vector<qeldev::FramedFrame> messages_;
};

}  // namespace nettest
