/*
 * Runs the TCP client, its stream and host lookup for real. The stream tests build on a client
 * whose peer takes in no bytes, so a large enough write has to block. They then pin down how such
 * a write ends, by time-out or by a close from another thread, and how a read begun after the
 * close reports failure.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "NetTestSupport.h"
#include "engine/network/tcp.h"

using namespace std::chrono_literals;

namespace {

// A client connected to a peer that never reads.
struct StalledPeer {
    // Members are destroyed in reverse order, so the stream and client handles are released before
    // the server.
    std::unique_ptr<qeldev::FramedServer> server;
    std::shared_ptr<engine::TcpClient> client;
    std::shared_ptr<engine::NetworkStream> stream;

    StalledPeer() {
        qeldev::FramedOptions o;
        o.stopReading = true;
        server = nettest::StartServer(o);
        client = engine::TcpClient::Create(engine::AddressFamily::InterNetwork);
        std::promise<void> done;
        auto result = client->BeginConnect(engine::IPAddress::Parse("127.0.0.1"), server->port(),
                                           [&](const auto&) { done.set_value(); });
        EXPECT_TRUE(result->WaitOne(10s));
        // The callback refers to the local promise, so the constructor must not return before the
        // callback has been called.
        done.get_future().wait();
        client->EndConnect(*result);
        // A small buffer beside the 8 << 20 = 8,388,608 bytes the tests write, so the bulk of a
        // write is left waiting for the peer.
        client->SetSendBufferSize(8192);
        stream = client->GetStream();
    }
};

}  // namespace

TEST(TcpClient, WriteToAStalledPeerTimesOut) {
    StalledPeer p;
    p.stream->SetWriteTimeout(100);
    std::string big(8 << 20, 'x');
    try {
        p.stream->Write(reinterpret_cast<const uint8_t*>(big.data()), big.size());
        FAIL() << "the write should have timed out";
    } catch (const engine::IOException& e) {
        EXPECT_EQ(e.SocketErrorCode(), engine::SocketError::TimedOut);
    }
    // A time-out fails the write but does not count as losing the connection.
    EXPECT_TRUE(p.client->Connected());
}

// Closing the client from another thread ends a write that waits without a
// time-out, so a dispose never hangs behind a stalled peer.
TEST(TcpClient, CloseEndsABlockedWrite) {
    StalledPeer p;
    p.stream->SetWriteTimeout(0);
    // The async policy forces a separate thread. The future is declared after the peer, so its
    // destructor, which waits for that thread, runs while the stream still exists.
    auto writer = std::async(std::launch::async, [&] {
        std::string big(8 << 20, 'x');
        try {
            p.stream->Write(reinterpret_cast<const uint8_t*>(big.data()), big.size());
        } catch (const engine::IOException&) {
            return true;  // blocked, then ended by the close
        } catch (const engine::ObjectDisposedException&) {
            return true;  // a slow start: the close came first
        }
        return false;
    });
    // Gives the writer time to block; if it starts later than the close, the second catch covers
    // it.
    std::this_thread::sleep_for(50ms);
    p.client->Close();
    ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(writer.get());
    EXPECT_FALSE(p.client->Connected());
    EXPECT_FALSE(p.stream->CanWrite());
}

TEST(TcpClient, ReadOnAClosedStreamCompletesAborted) {
    StalledPeer p;
    p.client->Close();
    std::promise<std::error_code> done;
    uint8_t buf[4];
    p.stream->BeginRead(buf, sizeof buf, [&](const std::error_code& ec, size_t) { done.set_value(ec); });
    auto f = done.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    // An error_code tests true for any nonzero value; the exact code is not compared.
    EXPECT_TRUE(f.get());
}

TEST(Dns, LiteralsResolveToThemselvesAndUnknownNamesFail) {
    for (const char* literal : {"127.0.0.1", "::1"}) {
        auto list = engine::Dns::GetHostAddresses(literal);
        ASSERT_EQ(list.size(), 1u) << literal;
        EXPECT_EQ(list[0].ToString(), literal);
    }
    EXPECT_EQ(engine::Dns::GetHostAddresses("::1")[0].family(), engine::AddressFamily::InterNetworkV6);
    try {
        // The .invalid domain is reserved, so no real host can carry this name.
        engine::Dns::GetHostAddresses("no-such-host.invalid");
        FAIL() << "an unknown name must not resolve";
    } catch (const engine::SocketException& e) {
        EXPECT_EQ(e.SocketErrorCode(), engine::SocketError::HostNotFound);
    }
}
