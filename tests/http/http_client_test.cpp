// The engine's HTTP client against real loopback servers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "common/DevServer.h"
#include "common/FrameLoop.h"
#include "common/TempDir.h"
#include "engine/network/http.h"
#include "engine/player.h"

using engine::HTTPRequest;
using engine::HTTPRequestStates;
using engine::HTTPResponse;

namespace {

// The seed is fixed and the output of mt19937 is set by the standard, so each run serves the same
// bytes and a failure can be repeated.
std::string RandomBytes(size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// What a finish handler saw, copied out for the test to check. The handler holds a reference to
// it, so it must outlive every call the request can still make.
struct Outcome {
    int calls = 0;
    bool done = false;
    std::shared_ptr<HTTPResponse> response;
    HTTPRequestStates state = HTTPRequestStates::Initial;
};

// Each test gets its own directory, server and player, so request and connection counts start from
// nothing. A test builds a request, sends it, and then runs player frames until the handler marks
// its Outcome done. Members are destroyed in reverse order: the player goes first, then the
// server, then the directory it serves.
class HttpClient : public ::testing::Test {
  protected:
    void SetUp() override {
        qeltest::WriteFile(dir / "small.txt", "hello over http");
        qeltest::WriteFile(dir / "big.bin", big);
        server = std::make_unique<qeltest::DevServer>(dir.path());
    }

    // The path has no leading slash, since it is appended directly to the base URL. The caller
    // must keep the returned pointer: a request that is dropped never calls its handler.
    std::shared_ptr<HTTPRequest> Get(const std::string& path, Outcome& out,
                                     engine::HTTPMethods m = engine::HTTPMethods::Get) {
        auto req = HTTPRequest::Create(server->BaseUrl() + path, m);
        req->SetOnFinished([&out](HTTPRequest& r, const std::shared_ptr<HTTPResponse>& resp) {
            ++out.calls;
            out.response = resp;
            out.state = r.State();
            // A streamed response can call the handler several times, and only the call that
            // finishes the stream counts as the end. A null response (error, abort, timeout) ends
            // the wait at once.
            out.done = !resp || !resp->IsStreamed() || resp->IsStreamingFinished();
        });
        return req;
    }

    // Handlers are called while the player runs frames, so a test that merely slept would never
    // see its outcome.
    bool Wait(Outcome& out) {
        return qeltest::RunUntil(player, [&] { return out.done; });
    }

    qeltest::TempDir dir{"qel-http"};
    // Deliberately not a multiple of 65536: 15 full fragments make 983040 bytes and leave a last
    // one of 16963.
    std::string big = RandomBytes(1000003);
    std::unique_ptr<qeltest::DevServer> server;
    engine::Player player;
};

TEST_F(HttpClient, GetDeliversStatusReasonAndBodyOnTheMainThread) {
    Outcome out;
    bool mainThread = false;
    auto req = Get("small.txt", out);
    // This replaces the handler that Get installed, so out.calls stays 0 in this test.
    req->SetOnFinished([&](HTTPRequest& r, const std::shared_ptr<HTTPResponse>& resp) {
        mainThread = engine::Player::IsMainThread();
        out.response = resp;
        out.state = r.State();
        out.done = true;
    });
    req->Send();
    // No frame has run since Send, so the state seen here does not depend on how fast the server
    // answers.
    EXPECT_EQ(req->State(), HTTPRequestStates::Queued);
    ASSERT_TRUE(Wait(out));
    EXPECT_TRUE(mainThread);
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.state, HTTPRequestStates::Finished);
    EXPECT_EQ(out.response->StatusCode(), 200);
    EXPECT_EQ(out.response->Message(), "OK");
    EXPECT_EQ(out.response->DataAsText(), "hello over http");
    EXPECT_EQ(req->Downloaded(), 15);
    EXPECT_EQ(req->DownloadLength(), 15);
}

// An error status is still a completed exchange: the handler gets a response, and only IsSuccess
// tells it apart. A 1xx status is normally interim, with a final one to follow; when nothing
// follows, 199 itself must be reported instead of leaving the request waiting.
TEST_F(HttpClient, ErrorStatusIsAResponseAndInterimOnlyStatusIsReported) {
    for (auto [query, code, reason] : {std::tuple{"missing.txt", 404, "Not Found"},
                                       std::tuple{"small.txt?status=500", 500, "Internal Server Error"},
                                       std::tuple{"small.txt?status=199", 199, "Custom Status"}}) {
        Outcome out;
        auto req = Get(query, out);
        req->Send();
        ASSERT_TRUE(Wait(out)) << query;
        ASSERT_TRUE(out.response) << query;
        EXPECT_EQ(out.response->StatusCode(), code) << query;
        EXPECT_EQ(out.response->Message(), reason) << query;
        EXPECT_FALSE(out.response->IsSuccess());
    }
}

TEST_F(HttpClient, FollowsRedirectsAndReusesKeepAliveConnections) {
    server->SetFault("/moved.txt", "redirect=/small.txt");
    for (int i = 0; i < 3; ++i) {
        Outcome out;
        auto req = Get("moved.txt", out);
        req->Send();
        ASSERT_TRUE(Wait(out));
        ASSERT_TRUE(out.response);
        EXPECT_EQ(out.response->StatusCode(), 200);
        EXPECT_EQ(out.response->DataAsText(), "hello over http");
    }
    // Three rounds of two requests each, first moved.txt and then small.txt, all over one
    // connection. Reuse therefore works across the redirect and also between separate request
    // objects.
    EXPECT_EQ(server->Requests(), 6);
    EXPECT_EQ(server->Connections(), 1);
}

TEST_F(HttpClient, StreamingDeliversFragmentsOfTheSizeAskedInOrder) {
    Outcome out;
    std::string received;
    std::vector<size_t> sizes;
    int finishedCalls = 0;
    auto req = HTTPRequest::Create(server->BaseUrl() + "big.bin");
    // Setting a fragment size is what turns on streaming; without it the body arrives in one
    // piece.
    req->SetStreamFragmentSize(65536);
    req->SetOnFinished([&](HTTPRequest&, const std::shared_ptr<HTTPResponse>& resp) {
        ASSERT_TRUE(resp);
        // GetStreamedFragments hands the fragments over and leaves the list empty, as the check
        // after the loop shows. A handler must use what it gets, because a second call will not
        // return it again.
        for (auto& f : resp->GetStreamedFragments()) {
            received.append(f->begin(), f->end());
            sizes.push_back(f->size());
        }
        EXPECT_TRUE(resp->GetStreamedFragments().empty());
        if (resp->IsStreamingFinished()) ++finishedCalls, out.done = true;
    });
    req->Send();
    ASSERT_TRUE(Wait(out));
    EXPECT_EQ(finishedCalls, 1);
    // A plain boolean comparison keeps a failure from printing a megabyte of binary data.
    EXPECT_TRUE(received == big);
    ASSERT_FALSE(sizes.empty());
    // Only the last fragment may be short; the rest must have exactly the size asked for.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 65536u);
    EXPECT_EQ(sizes.back(), big.size() % 65536);
}

// Both faults strike at byte 300000, past four full fragments (262144 bytes), so the handler may
// already have received data. The final call must still carry a null response, which overwrites
// any earlier one in the Outcome, so a partial body is not taken for a whole one.
TEST_F(HttpClient, BrokenStreamEndsWithoutResponse) {
    for (const char* fault : {"truncate=300000", "reset=300000"}) {
        Outcome out;
        auto req = Get(std::string("big.bin?") + fault, out);
        req->SetStreamFragmentSize(65536);
        req->Send();
        ASSERT_TRUE(Wait(out)) << fault;
        EXPECT_FALSE(out.response) << fault;
        EXPECT_EQ(out.state, HTTPRequestStates::Error) << fault;
        EXPECT_TRUE(req->HasException()) << fault;
    }
}

TEST_F(HttpClient, AbortReportsAbortedUnlessTheHandlerIsDetached) {
    Outcome out;
    // The long delay keeps the transfer open, so Abort meets a request that is really under way.
    auto req = Get("small.txt?delay=30", out);
    req->Send();
    qeltest::RunFramesSlowly(player, 3);
    req->Abort();
    ASSERT_TRUE(Wait(out));
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.response);
    EXPECT_EQ(out.state, HTTPRequestStates::Aborted);

    Outcome detached;
    auto quiet = Get("small.txt?delay=30", detached);
    quiet->Send();
    // The handler is removed before Abort, so the abort has nobody to tell; the state must change
    // all the same.
    quiet->SetOnFinished(nullptr);
    quiet->Abort();
    qeltest::RunFramesSlowly(player, 5);
    EXPECT_EQ(detached.calls, 0);
    EXPECT_EQ(quiet->State(), HTTPRequestStates::Aborted);
    // The transfer thread lets go of an aborted transfer on its own time.
    EXPECT_TRUE(qeltest::RunUntil(
        player, [] { return engine::HTTPManager::ActiveTransfers() == 0; }, 5));
    // Checked again once the transfer is gone, since a late completion could also have reached the
    // handler.
    EXPECT_EQ(detached.calls, 0);
}

TEST_F(HttpClient, DroppedRequestIsNeverCalled) {
    Outcome out;
    {
        auto req = Get("small.txt?delay=0.2", out);
        req->Send();
    }
    qeltest::RunFramesSlowly(player, 20);
    EXPECT_EQ(out.calls, 0);
    EXPECT_TRUE(qeltest::RunUntil(player, [] { return engine::HTTPManager::ActiveTransfers() == 0; }));
}

TEST_F(HttpClient, OverallTimeOutEndsAsTimedOut) {
    Outcome out;
    auto req = Get("small.txt?delay=5", out);
    // Shorter than the server's delay of 5 seconds, so the limit passes after the connection is
    // made but before any answer.
    req->SetTimeout(0.3);
    req->Send();
    ASSERT_TRUE(Wait(out));
    EXPECT_FALSE(out.response);
    EXPECT_EQ(out.state, HTTPRequestStates::TimedOut);
}

TEST_F(HttpClient, ConnectTimeOutEndsAsConnectionTimedOut) {
    // A listener whose accept queue is full drops further handshakes, so the
    // connection never completes.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads it back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(fd, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    // Even with a backlog of 0 Linux queues a connection, hence several fillers. They are
    // non-blocking because connect would otherwise hang here once the queue is full.
    for (int i = 0; i < 4; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    Outcome out;
    auto req = HTTPRequest::Create("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x");
    req->SetConnectTimeout(0.3);
    req->SetOnFinished([&](HTTPRequest& r, const std::shared_ptr<HTTPResponse>& resp) {
        out.response = resp;
        out.state = r.State();
        out.done = true;
    });
    req->Send();
    ASSERT_TRUE(Wait(out));
    // The fillers are closed only after the wait, since they are what keeps the queue full.
    for (int c : fillers) ::close(c);
    ::close(fd);
    EXPECT_FALSE(out.response);
    EXPECT_EQ(out.state, HTTPRequestStates::ConnectionTimedOut);
}

TEST_F(HttpClient, PostSendsUrlEncodedFieldsOrMultipartParts) {
    Outcome fields;
    auto a = Get("__qel/echo", fields, engine::HTTPMethods::Post);
    a->AddField("name", "a b&c");
    a->AddField("lang", "\xe4\xb8\xad");
    a->Send();
    ASSERT_TRUE(Wait(fields));
    ASSERT_TRUE(fields.response);
    // The echo gives the method, the content type, an empty line and the body. The space and the
    // ampersand must be escaped, or "a b&c" would split into two fields.
    EXPECT_EQ(fields.response->DataAsText(),
              "POST\napplication/x-www-form-urlencoded\n\nname=a%20b%26c&lang=%E4%B8%AD");

    Outcome parts;
    auto b = Get("__qel/echo", parts, engine::HTTPMethods::Post);
    b->AddField("kind", "crash");
    // One binary part is enough to turn the whole body into multipart, including the plain text
    // field added before it.
    b->AddBinaryData("dump", engine::Bytes{0, 1, 2, 255}, "dump.bin", "application/x-dump");
    b->AddBinaryData("bare", engine::Bytes{'x'});
    b->Send();
    ASSERT_TRUE(Wait(parts));
    ASSERT_TRUE(parts.response);
    std::string echo = parts.response->DataAsText();
    EXPECT_NE(echo.find("POST\nmultipart/form-data; boundary="), std::string::npos);
    EXPECT_NE(echo.find("name=\"kind\"\r\n\r\ncrash"), std::string::npos);
    // The length is given explicitly because the data begins with a NUL, where a C string would
    // end.
    EXPECT_NE(echo.find("name=\"dump\"; filename=\"dump.bin\"\r\nContent-Type: application/x-dump\r\n\r\n" +
                        std::string("\0\1\2\xff", 4)),
              std::string::npos);
    // With no file name or type given, neither appears in the part's headers.
    EXPECT_NE(echo.find("name=\"bare\"\r\n\r\nx"), std::string::npos);
}

TEST_F(HttpClient, ProgressReportsBytesAndTotal) {
    Outcome out;
    // Starting at -1 lets a first report of 0 bytes pass the check that the count never falls.
    int64_t lastReceived = -1, lastTotal = -1;
    bool monotonic = true;
    auto req = Get("big.bin", out);
    req->SetOnProgress([&](HTTPRequest&, int64_t r, int64_t t) {
        monotonic = monotonic && r >= lastReceived;
        lastReceived = r;
        lastTotal = t;
    });
    req->Send();
    ASSERT_TRUE(Wait(out));
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(lastReceived, static_cast<int64_t>(big.size()));
    EXPECT_EQ(lastTotal, static_cast<int64_t>(big.size()));
}

// Bad URLs are refused when the request is created, so no handler is needed to learn of them. The
// https address at the end is only built and never sent, so nothing has to listen there.
TEST_F(HttpClient, AcceptsOnlyAbsoluteHttpUrls) {
    for (const char* bad :
         {"", "small.txt", "/small.txt", "file:///etc/passwd", "ftp://127.0.0.1/x", "http://"})
        EXPECT_THROW(HTTPRequest::Create(bad), std::invalid_argument) << bad;
    EXPECT_NO_THROW(HTTPRequest::Create("https://127.0.0.1:1/x"));
}

// The server answers in plain HTTP, so the TLS handshake cannot complete. This must end as Error
// with a message that names SSL, not as a timeout.
TEST_F(HttpClient, HttpsToAPlainServerFailsInTheHandshake) {
    Outcome out;
    auto req = HTTPRequest::Create("https://127.0.0.1:" + std::to_string(server->port()) + "/small.txt");
    req->SetOnFinished([&](HTTPRequest& r, const std::shared_ptr<HTTPResponse>& resp) {
        out.response = resp;
        out.state = r.State();
        out.done = true;
    });
    req->Send();
    ASSERT_TRUE(Wait(out));
    EXPECT_FALSE(out.response);
    EXPECT_EQ(out.state, HTTPRequestStates::Error);
    EXPECT_NE(req->Exception().find("SSL"), std::string::npos) << req->Exception();
}

TEST_F(HttpClient, QuittingFlagFollowsTheSwitchAndThePlayer) {
    EXPECT_FALSE(engine::HTTPManager::IsQuitting());
    engine::HTTPManager::SetQuitting(true);
    EXPECT_TRUE(engine::HTTPManager::IsQuitting());
    engine::HTTPManager::SetQuitting(false);
    // The switch is off again here, so only the player's quit request can raise the flag.
    player.RequestQuit();
    EXPECT_TRUE(engine::HTTPManager::IsQuitting());
}

}  // namespace
