// Resuming after a send time-out against a peer that stops reading: the
// server must read every frame whole, in order, however the time-out cut it.
#include <gtest/gtest.h>

#include "NetTestSupport.h"

using nettest::Bytes;
using qeldev::FramedFrame;
using qeldev::FramedOptions;

namespace {

// How long a write may make no progress before it is cut. Short, so that a
// cut costs little; a cut that comes early is only one cut more.
constexpr int32_t kStallMs = 50;

class SendResumeTest : public nettest::ConnectionTest {
  protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        FramedOptions o;
        o.stopReading = true;  // small receive buffer, nothing read until a test says so
        o.echo = false;
        o.record = true;
        server_ = nettest::StartServer(o);
    }

    // Bytes a fresh connection takes before its writes stall: one frame far
    // larger than the socket buffers is cut, the connection closed, and the
    // peer counts what reached it. The kernel takes the same amount again on
    // the next fresh connection, which places the later cuts at chosen bytes.
    void MeasureCapacity(size_t& capacity) {
        ASSERT_NO_FATAL_FAILURE(ConnectTo(*server_));
        conn_->SetSendTimeout(kStallMs);
        const uint64_t before = server_->ReceivedByteCount();
        conn_->Send(1, Bytes(1 << 20, 1));
        ASSERT_TRUE(Pump([&] { return Has("send-timeout"); }));
        conn_->Disconnect();
        ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
        server_->SetReading(true);
        ASSERT_TRUE(nettest::WaitUntil([&] { return server_->OpenCount() == 0; }));
        server_->SetReading(false);
        capacity = server_->ReceivedByteCount() - before;
        ASSERT_GT(capacity, 64u);
        ASSERT_LT(capacity, size_t{1} << 20);
        events_.clear();
    }

    // Frames the server read since `from`.
    std::vector<FramedFrame> FramesSince(size_t from) const {
        auto all = server_->ReceivedFrames();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    std::unique_ptr<qeldev::FramedServer> server_;
};

}  // namespace

// The time-out cuts a frame at a chosen byte (0: before any of it went out):
// a frame that fills what the connection takes, then the frame to be cut.
// ResumeSend sends exactly the rest; CancelCurrentSend drops a frame of which
// nothing went out and goes on, and closes the connection, saying why, when
// part of it did.
TEST_F(SendResumeTest, CutAtAnyByteOfAFrameResumesWithExactlyTheRest) {
    size_t capacity = 0;
    ASSERT_NO_FATAL_FAILURE(MeasureCapacity(capacity));
    enum class Then { Resume, Cancel };
    struct Case {
        const char* name;
        size_t cutAt;    // bytes of the cut frame that went out
        size_t payload;  // the cut frame's payload
        Then then;
    };
    const size_t mib = size_t{1} << 20;  // a frame this large gets a write of its own
    const Case cases[] = {
        {"before_any_byte", 0, 1000, Then::Resume},
        {"before_any_byte_own_write", 0, mib, Then::Resume},
        {"inside_the_size_field", 1, 1000, Then::Resume},
        {"inside_the_type_field_own_write", 5, mib, Then::Resume},
        {"after_the_header", 6, 1, Then::Resume},
        {"inside_the_payload_own_write", 7, mib, Then::Resume},
        {"one_byte_before_the_end", 105, 100, Then::Resume},
        {"cancel_before_any_byte", 0, 1000, Then::Cancel},
        {"cancel_before_any_byte_own_write", 0, mib, Then::Cancel},
        {"cancel_inside_the_header", 3, 1000, Then::Cancel},
        {"cancel_inside_the_payload_own_write", 7, mib, Then::Cancel},
    };
    uint16_t type = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        ASSERT_NO_FATAL_FAILURE(ConnectTo(*server_));
        conn_->SetSendTimeout(kStallMs);
        const size_t framesBefore = server_->ReceivedFrameCount();
        const uint64_t bytesBefore = server_->ReceivedByteCount();
        const FramedFrame fill{type++, Bytes(capacity - c.cutAt - 6, type)};
        const FramedFrame cut{type++, Bytes(c.payload, type)};
        const FramedFrame next{type++, "next"};
        for (const FramedFrame* f : {&fill, &cut, &next}) conn_->Send(f->type, f->payload);
        ASSERT_TRUE(Pump([&] { return Has("send-timeout"); }));
        conn_->SetSendTimeout(15000);
        EXPECT_EQ(conn_->MessagesSent(), 1);

        // Sending is paused: what the peer reads now ends where the cut is.
        server_->SetReading(true);
        ASSERT_TRUE(nettest::WaitUntil([&] { return server_->ReceivedByteCount() - bytesBefore >= capacity; },
                                       std::chrono::seconds(5)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(server_->ReceivedByteCount() - bytesBefore, capacity)
            << "the connection took another amount than the first one; the cut is elsewhere";

        if (c.then == Then::Resume) {
            conn_->ResumeSend();
            ASSERT_TRUE(Pump([&] {
                return conn_->MessagesSent() == 3 && server_->ReceivedFrameCount() == framesBefore + 3;
            }));
            EXPECT_EQ(FramesSince(framesBefore), (std::vector<FramedFrame>{fill, cut, next}));
            EXPECT_EQ(events_, (std::vector<std::string>{"connected", "send-timeout"}));
        } else if (c.cutAt == 0) {
            conn_->CancelCurrentSend();
            ASSERT_TRUE(Pump([&] {
                return conn_->MessagesSent() == 2 && server_->ReceivedFrameCount() == framesBefore + 2;
            }));
            EXPECT_EQ(FramesSince(framesBefore), (std::vector<FramedFrame>{fill, next}));
            EXPECT_EQ(events_, (std::vector<std::string>{"connected", "send-timeout"}));
            EXPECT_TRUE(conn_->IsSocketConnected());
        } else {
            conn_->CancelCurrentSend();
            ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
            ASSERT_TRUE(nettest::WaitUntil([&] { return server_->OpenCount() == 0; }));
            EXPECT_EQ(FramesSince(framesBefore), (std::vector<FramedFrame>{fill}));
            const std::string error =
                "error:SocketConnection.CancelCurrentSend: the current message was cancelled "
                "after " +
                std::to_string(c.cutAt) + " of its " + std::to_string(c.payload + 6) +
                " bytes went out; the connection is closed so that the server does not "
                "misread what follows";
            EXPECT_EQ(events_,
                      (std::vector<std::string>{"connected", "send-timeout", error, "disconnected"}));
        }
        if (conn_->IsSocketConnected()) {
            conn_->Disconnect();
            ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
        }
        ASSERT_TRUE(nettest::WaitUntil([&] { return server_->OpenCount() == 0; }));
        server_->SetReading(false);
    }
}

// Frames of 1 byte to 1 MiB to a peer that reads a little, stops until the
// write is cut, and reads a little again: the large frames are cut several
// times in a row, and every ResumeSend goes on where the last cut was.
TEST_F(SendResumeTest, SeveralCutsInARowKeepEveryFrameWhole) {
    ASSERT_NO_FATAL_FAILURE(ConnectTo(*server_));
    conn_->SetSendTimeout(kStallMs);
    const size_t sizes[] = {1,     2,     5,      6,     7, 255, 1000,   4090,
                            16384, 20474, 20475,  65536, 3, 0,   300001, size_t{1} << 20,
                            1,     99999, 131071, 17};
    std::vector<FramedFrame> sent;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        sent.push_back({static_cast<uint16_t>(100 + i), Bytes(sizes[i], static_cast<unsigned>(i))});
        conn_->Send(sent.back().type, sent.back().payload);
    }
    // An odd amount, so that the cuts fall at every kind of place.
    constexpr uint64_t kReadEachTime = 250007;
    std::vector<int32_t> sentAtCut;
    ASSERT_TRUE(Pump([&] {
        if (CountOf("send-timeout") > sentAtCut.size()) {
            sentAtCut.push_back(conn_->MessagesSent());
            server_->ReadFor(kReadEachTime);
            conn_->ResumeSend();
        }
        return conn_->MessagesSent() == static_cast<int32_t>(sent.size()) &&
               server_->ReceivedFrameCount() == sent.size();
    }));
    EXPECT_EQ(server_->ReceivedFrames(), sent);
    EXPECT_TRUE(std::all_of(events_.begin() + 1, events_.end(), [](auto& e) { return e == "send-timeout"; }))
        << "no event but time-outs after connecting";
    EXPECT_TRUE(conn_->IsSocketConnected());
    // The same frame was cut again after a resume.
    EXPECT_GE(sentAtCut.size(), 5u);
    EXPECT_NE(std::adjacent_find(sentAtCut.begin(), sentAtCut.end()), sentAtCut.end());
}

// A cancel that comes while the message is still being written takes it off
// the queue; when that write is then cut, part of a message the scripts
// dropped is on the wire, so the connection is closed, saying why.
TEST_F(SendResumeTest, CancelDuringTheWriteClosesWhenTheWriteIsCut) {
    ASSERT_NO_FATAL_FAILURE(ConnectTo(*server_));
    conn_->SetSendTimeout(300);
    const std::string big = Bytes(size_t{1} << 20, 5);
    conn_->Send(1, big);
    conn_->Send(2, "behind");
    server_->ReadFor(1);  // the write has begun once the peer got a byte
    ASSERT_TRUE(nettest::WaitUntil([&] { return server_->ReceivedByteCount() == 1; }));
    conn_->CancelCurrentSend();
    ASSERT_TRUE(Pump([&] { return Has("disconnected"); }));
    ASSERT_EQ(events_.size(), 3u);
    nettest::ExpectCancelledCutError(events_[1], "Send", big.size() + 6);
    EXPECT_EQ(events_[2], "disconnected");
    server_->SetReading(true);
    ASSERT_TRUE(nettest::WaitUntil([&] { return server_->OpenCount() == 0; }));
    EXPECT_EQ(server_->ReceivedFrameCount(), 0u);
}
