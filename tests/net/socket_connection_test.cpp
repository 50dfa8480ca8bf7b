#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "engine/network/tcp.h"

using nettest::Bytes;
using nettest::ConnectionTest;
using qeldev::EncodeFrame;
using qeldev::FramedFrame;
using qeldev::FramedOptions;
using qeldev::FramedReply;
using qeldev::FramedScript;

namespace {

// Requests of type 1 get three frames in one write: a payload, an empty one
// and a payload again.
FramedScript ThreeFramesInOneWrite() {
    FramedScript s;
    s.replies[1] = {FramedReply{2, "first", false}, FramedReply{3, "", false}, FramedReply{4, "", true}};
    return s;
}

}  // namespace

// Whatever pieces the frames arrive in, the same messages come out, in order;
// zero-size frames included, and frames larger than the send buffer.
TEST_F(ConnectionTest, FramesAssembleWhateverPiecesTheyArriveIn) {
    struct Case {
        const char* name;
        int splitMax;
        int coalesce;
        int delayMs;
    };
    const Case cases[] = {{"byte_at_a_time", 1, 1, 0},
                          {"random_pieces", 7, 1, 0},
                          {"several_frames_per_write", 0, 8, 0},
                          {"delayed_replies", 0, 1, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramedOptions o;
        o.splitMax = c.splitMax;
        o.splitPauseUs = 50;
        o.coalesce = c.coalesce;
        o.delayMs = c.delayMs;
        auto server = nettest::StartServer(o, ThreeFramesInOneWrite());
        messages_.clear();
        ConnectTo(*server);
        std::vector<FramedFrame> sent = {{9, "hello"}, {0, ""}, {65535, Bytes(300, 1)}, {7, ""}};
        if (c.splitMax != 1) sent.push_back({12, Bytes(30000, 2)});  // larger than the send buffer
        for (auto& f : sent) conn_->Send(f.type, f.payload);
        conn_->Send(1, "tail");
        std::vector<FramedFrame> expected = sent;
        expected.push_back({2, "first"});
        expected.push_back({3, ""});
        expected.push_back({4, "tail"});
        ASSERT_TRUE(Pump([&] { return messages_.size() >= expected.size(); }));
        EXPECT_EQ(messages_, expected);
        EXPECT_EQ(conn_->MessagesReceived(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(conn_->MessagesSent(), static_cast<int32_t>(sent.size() + 1));
        conn_->Disconnect();
        ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
        events_.clear();
    }
}

// A message the server sends the moment it accepts comes after Connected.
TEST_F(ConnectionTest, ConnectedComesBeforeTheFirstMessage) {
    FramedScript greeting;
    greeting.greeting = {{100, "welcome"}, {101, ""}};
    auto server = nettest::StartServer({}, greeting);
    for (int i = 0; i < 20 && !HasFatalFailure(); ++i) {
        events_.clear();
        conn_->Connect("127.0.0.1", server->port());
        ASSERT_TRUE(Pump([&] { return CountOf("msg:101") == 1; }));
        EXPECT_EQ(events_, (std::vector<std::string>{"connected", "msg:100", "msg:101"}));
        conn_->Disconnect();
        ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
    }
}

// A connection that broke inside a frame leaves nothing behind: the next
// connection starts reading a size field, and the counters start at zero.
TEST_F(ConnectionTest, ReconnectAfterBreakMidFrameStartsClean) {
    FramedOptions o;
    o.closeMidFrameAfter = 1;  // per connection: one whole reply, then half of the next
    auto server = nettest::StartServer(o);
    ConnectTo(*server);
    conn_->Send(5, "whole");
    conn_->Send(6, "cut in the middle");
    ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
    ASSERT_EQ(messages_, (std::vector<FramedFrame>{{5, "whole"}}));
    EXPECT_EQ(conn_->MessagesReceived(), 1);

    ConnectTo(*server);
    EXPECT_EQ(conn_->MessagesReceived(), 0);
    EXPECT_EQ(conn_->MessagesSent(), 0);
    conn_->Send(8, "again");
    ASSERT_TRUE(Pump([&] { return messages_.size() == 2; }));
    EXPECT_EQ(messages_.back(), (FramedFrame{8, "again"}));
    EXPECT_EQ(conn_->MessagesReceived(), 1);
}

// The size field is checked before anything is allocated for it.
TEST_F(ConnectionTest, SizeFieldAboveTheLimitIsRefusedAndDisconnects) {
    struct Case {
        const char* name;
        uint32_t size;
        bool accepted;
    };
    const Case cases[] = {
        {"at_the_limit", SocketConnection::ServerResponseSizeLimit, true},
        {"one_above_the_limit", SocketConnection::ServerResponseSizeLimit + 1, false},
        {"four_gib", 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = nettest::StartServer();
        events_.clear();
        messages_.clear();
        ConnectTo(*server);
        ASSERT_TRUE(nettest::WaitUntil([&] { return server->OpenCount() == 1; }));
        std::string header = EncodeFrame(3, "").substr(0, 6);
        for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(c.size >> (8 * i));
        server->SendRaw(header + (c.accepted ? std::string(c.size, 'x') : std::string("xyz")));
        if (c.accepted) {
            ASSERT_TRUE(Pump([&] { return !messages_.empty(); }));
            EXPECT_EQ(messages_[0].payload.size(), c.size);
            EXPECT_TRUE(conn_->IsSocketConnected());
            conn_->Disconnect();
            ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
        } else {
            ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
            ASSERT_EQ(events_.size(), 3u);
            EXPECT_EQ(events_[0], "connected");
            EXPECT_EQ(events_[1].rfind("error:SocketConnection: message size " + std::to_string(c.size), 0),
                      0u)
                << events_[1];
            EXPECT_EQ(events_[2], "disconnected");
            EXPECT_TRUE(messages_.empty());
            EXPECT_FALSE(conn_->IsSocketConnected());
        }
    }
}

TEST_F(ConnectionTest, FirstResolvedAddressIsIPv6) {
    FramedOptions o;
    o.host = "::1";
    auto server = nettest::StartServer(o);
    ConnectTo(*server, "::1");
    conn_->Send(4, "six");
    ASSERT_TRUE(Pump([&] { return !messages_.empty(); }));
    EXPECT_EQ(messages_[0], (FramedFrame{4, "six"}));
}

TEST_F(ConnectionTest, LocalhostResolvingToIPv6FirstConnectsOverIPv6) {
    auto addresses = engine::Dns::GetHostAddresses("localhost");
    if (addresses.empty() || addresses[0].family() != engine::AddressFamily::InterNetworkV6)
        GTEST_SKIP() << "localhost does not resolve to IPv6 first here";
    FramedOptions o;
    o.host = "::1";
    auto server = nettest::StartServer(o);
    ConnectTo(*server, "localhost");  // only ::1 listens
}

// Failures to reach the server arrive as Error events in the
// "+kind;code;message" form.
TEST_F(ConnectionTest, UnreachableServersReportSocketErrors) {
    int closedPort;
    {
        auto server = nettest::StartServer();
        closedPort = server->port();
    }
    struct Case {
        const char* host;
        int port;
        const char* prefix;
    };
    const Case cases[] = {
        {"127.0.0.1", closedPort, "error:+ConnectionRefused;10061;"},
        {"no-such-host.invalid", 80, "error:+HostNotFound;11001;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        events_.clear();
        conn_->Connect(c.host, c.port);
        ASSERT_TRUE(Pump([&] { return !events_.empty(); }));
        EXPECT_EQ(events_[0].rfind(c.prefix, 0), 0u) << events_[0];
        EXPECT_FALSE(conn_->IsSocketConnected());
    }
}

// The first Connect sets the defaults over earlier assignments; later
// assignments hold from the next connect on.
TEST_F(ConnectionTest, ConnectTimesOutAgainstAListenerThatNeverAccepts) {
    auto server = nettest::StartServer();
    conn_->SetConnectionTimeout(3);
    conn_->SetSendTimeout(1);
    ConnectTo(*server);
    EXPECT_EQ(conn_->ConnectionTimeout(), 10);
    EXPECT_EQ(conn_->SendTimeout(), 15000);

    FramedOptions o;
    o.noAccept = true;
    auto silent = nettest::StartServer(o);
    conn_->SetConnectionTimeout(1);
    events_.clear();
    conn_->Connect("127.0.0.1", silent->port());
    ASSERT_TRUE(Pump([&] { return !events_.empty() && events_.back() != "disconnected"; }));
    EXPECT_EQ(events_.back(), "connect-timeout");
    EXPECT_FALSE(Has("connected"));
    EXPECT_FALSE(conn_->IsSocketConnected());
}

// A stalled peer makes the write time out; the message is kept at the head
// and the others queue behind it until the script resumes or cancels.
TEST_F(ConnectionTest, SendTimeoutKeepsTheMessageUntilResumeOrCancel) {
    FramedOptions o;
    o.stopReading = true;
    o.echo = false;
    o.record = true;
    auto server = nettest::StartServer(o);
    ConnectTo(*server);
    conn_->SetSendTimeout(200);
    const std::string big = Bytes(4 << 20, 3);  // far more than the socket buffers hold

    // Resume: the rest of the kept frame, then the next one; the server
    // reads both whole.
    conn_->Send(1, big);
    ASSERT_TRUE(Pump([&] { return Has("send-timeout"); }));
    conn_->Send(2, "after");
    EXPECT_EQ(conn_->MessagesSent(), 0);
    conn_->SetSendTimeout(15000);  // the stall was shown; from here on only progress matters
    server->SetReading(true);
    conn_->ResumeSend();
    ASSERT_TRUE(Pump([&] { return server->ReceivedFrameCount() == 2 && conn_->MessagesSent() == 2; }));
    EXPECT_EQ(server->ReceivedFrames(), (std::vector<FramedFrame>{{1, big}, {2, "after"}}));
    EXPECT_EQ(server->ReceivedBytes(), EncodeFrame(1, big) + EncodeFrame(2, "after"));

    // Cancel of a frame that went out in part: those bytes cannot be taken
    // back, so the connection is closed with an Error saying why, and the
    // server never reads the messages behind it as the cut frame's rest.
    server->SetReading(false);
    conn_->SetSendTimeout(200);
    events_.clear();
    conn_->Send(3, big);
    ASSERT_TRUE(Pump([&] { return Has("send-timeout"); }));
    conn_->Send(4, "next");
    conn_->CancelCurrentSend();
    server->SetReading(true);
    ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[0], "send-timeout");
    nettest::ExpectCancelledCutError(events_[1], "CancelCurrentSend", big.size() + 6);
    EXPECT_EQ(events_[2], "disconnected");
    EXPECT_FALSE(conn_->IsSocketConnected());
    ASSERT_TRUE(nettest::WaitUntil([&] { return server->OpenCount() == 0; }));
    EXPECT_EQ(server->ReceivedFrameCount(), 2u);
    EXPECT_EQ(conn_->MessagesSent(), 2);

    // The next connection starts with an empty queue and sends normally.
    events_.clear();
    ConnectTo(*server);
    conn_->Send(5, "fresh");
    ASSERT_TRUE(Pump([&] { return server->ReceivedFrameCount() == 3; }));
    EXPECT_EQ(server->ReceivedFrames().back(), (FramedFrame{5, "fresh"}));
    EXPECT_EQ(events_, (std::vector<std::string>{"connected"}));
}

// Many small messages to a stalled peer: the write that times out may have
// put several frames out whole and cut the next one. Exactly the whole ones
// are counted and gone; on resume the cut one goes on where it stopped.
TEST_F(ConnectionTest, TimeOutAmongQueuedFramesFinishesTheCutFrame) {
    FramedOptions o;
    o.stopReading = true;
    o.echo = false;
    o.record = true;
    auto server = nettest::StartServer(o);
    ConnectTo(*server);
    conn_->SetSendTimeout(200);
    std::vector<FramedFrame> frames;
    std::string wire;
    for (int i = 0; i < 400; ++i) {
        frames.push_back({static_cast<uint16_t>(i), Bytes(1000, i)});
        wire += EncodeFrame(frames.back().type, frames.back().payload);
        conn_->Send(i, frames.back().payload);
    }
    ASSERT_TRUE(Pump([&] { return Has("send-timeout"); }));
    ASSERT_LT(conn_->MessagesSent(), 400);
    conn_->SetSendTimeout(15000);
    server->SetReading(true);
    conn_->ResumeSend();
    ASSERT_TRUE(Pump([&] { return conn_->MessagesSent() == 400 && server->ReceivedFrameCount() == 400; }));
    EXPECT_EQ(server->ReceivedFrames(), frames);
    EXPECT_EQ(server->ReceivedBytes(), wire);
    EXPECT_EQ(CountOf("send-timeout"), 1u);
}

TEST_F(ConnectionTest, SendWithoutConnectionIsDropped) {
    FramedOptions o;
    o.record = true;
    auto server = nettest::StartServer(o);
    conn_->Send(1, "before connect");
    conn_->CancelCurrentSend();
    conn_->ResumeSend();
    ConnectTo(*server);
    conn_->Send(2, "connected");
    ASSERT_TRUE(Pump([&] { return messages_.size() == 1; }));
    conn_->Disconnect();
    ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
    conn_->Send(3, "after disconnect");
    ConnectTo(*server);
    conn_->Send(4, "reconnected");
    ASSERT_TRUE(Pump([&] { return messages_.size() == 2; }));
    EXPECT_EQ(server->ReceivedFrames(), (std::vector<FramedFrame>{{2, "connected"}, {4, "reconnected"}}));
}

// Messages still queued when the client is closed are not delivered.
TEST_F(ConnectionTest, MessageProcessedAfterDisconnectIsDropped) {
    auto server = nettest::StartServer();
    ConnectTo(*server);
    ASSERT_TRUE(nettest::WaitUntil([&] { return server->OpenCount() == 1; }));
    server->SendRaw(EncodeFrame(1, "late") + EncodeFrame(2, "later"));
    ASSERT_TRUE(nettest::WaitUntil([&] { return conn_->MessagesReceived() == 2; }));
    conn_->Disconnect();
    ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
    EXPECT_TRUE(messages_.empty());
}

// A throwing callback does not stop the events behind it.
TEST_F(ConnectionTest, CallbackExceptionDoesNotStopTheDrain) {
    auto server = nettest::StartServer();
    conn_->OnSocketConnected = [](SocketConnection*) { throw std::runtime_error("script failed"); };
    conn_->Connect("127.0.0.1", server->port());
    ASSERT_TRUE(nettest::WaitUntil([&] { return conn_->IsSocketConnected(); }));
    conn_->Send(1, "x");
    ASSERT_TRUE(Pump([&] { return messages_.size() == 1; }));
}

TEST_F(ConnectionTest, DisposeIsFinal) {
    auto server = nettest::StartServer();
    ConnectTo(*server);
    engine::Ref<engine::GameObject> go(conn_->gameObject());
    conn_->OnSocketDisconnected = [](SocketConnection* c) { c->Dispose(); };  // inside the drain
    conn_->Disconnect();
    ASSERT_TRUE(Pump([&] { return !go; }));
    EXPECT_FALSE(ref_);
}

TEST_F(ConnectionTest, DisposeTwiceThenConnectRaisesObjectDisposed) {
    conn_->Dispose();
    conn_->Dispose();
    EXPECT_TRUE(conn_->IsDisposed());
    try {
        conn_->Connect("127.0.0.1", 1);
        FAIL() << "Connect after Dispose must raise";
    } catch (const engine::ObjectDisposedException& e) {
        EXPECT_EQ(e.ObjectName(), "SockentConnection");
    }
    player_->Step(0.01);
    EXPECT_FALSE(ref_);
}

// Connect and disconnect many times: every connect thread ends, and no
// socket or thread outlives its connection.
TEST_F(ConnectionTest, ConnectCyclesLeaveNoThreadOrDescriptorBehind) {
    auto server = nettest::StartServer();
    auto cycle = [&] {
        size_t connected = CountOf("connected"), disconnected = CountOf("disconnected");
        conn_->Connect("127.0.0.1", server->port());
        ASSERT_TRUE(Pump([&] { return CountOf("connected") > connected || HasPrefix("error:"); }));
        ASSERT_FALSE(HasPrefix("error:")) << events_.back();
        conn_->Disconnect();
        ASSERT_TRUE(Pump([&] { return CountOf("disconnected") > disconnected; }));
    };
    cycle();  // starts the connection's own threads and the I/O threads
    ASSERT_TRUE(nettest::WaitUntil([&] { return server->OpenCount() == 0; }));
    const size_t fds = nettest::CountEntries("/proc/self/fd");
    const size_t tasks = nettest::CountEntries("/proc/self/task");
    for (int i = 0; i < 1000 && !HasFatalFailure(); ++i) cycle();
    ASSERT_FALSE(HasFatalFailure());
    // The kernel completes a connection before the server's accept loop takes
    // it, so the server may still be counting the last ones.
    EXPECT_TRUE(nettest::WaitUntil([&] {
        return server->AcceptedCount() == 1001u && server->OpenCount() == 0 &&
               nettest::CountEntries("/proc/self/fd") <= fds &&
               nettest::CountEntries("/proc/self/task") <= tasks;
    })) << "fds "
        << nettest::CountEntries("/proc/self/fd") << " (was " << fds << "), threads "
        << nettest::CountEntries("/proc/self/task") << " (was " << tasks << ")";
    EXPECT_EQ(server->AcceptedCount(), 1001u);
}
