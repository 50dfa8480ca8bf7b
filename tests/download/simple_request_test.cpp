// HttpRequest and HttpResponse, the scripts' small HTTP facility.
#include "DownloadFixture.h"
#include "download/HttpRequest.h"

using namespace dltest;

namespace {

// Serves one file with text and one that is empty, so the tests can tell an empty body from no
// body at all.
class SimpleRequest : public DownloadFixture {
  protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        Serve("hello.txt", "hello");
        Serve("empty.txt", "");
    }

    // Sends and waits for the first callback; returns its response.
    std::shared_ptr<HttpResponse> Run(const std::shared_ptr<HttpRequest>& req) {
        // Stays null when no callback arrives before RunUntil gives up. The EXPECT below doesn't
        // stop the test, so callers assert on the result before they use it.
        std::shared_ptr<HttpResponse> got;
        req->AddCallback(
            HttpRequest::FinishDelegate([&](const std::shared_ptr<HttpResponse>& r) { got = r; }));
        req->Send();
        EXPECT_TRUE(qeltest::RunUntil(player, [&] { return got != nullptr; }));
        return got;
    }
};

TEST_F(SimpleRequest, MethodNamesAreExactAndUrlsAbsolute) {
    // The comparison is case-sensitive, and a real HTTP method such as PUT is refused like a
    // misspelt one. The exception comes from Request itself, before any Send.
    for (const char* bad : {"get", "Get", "PUT", ""})
        EXPECT_THROW(HttpRequest::Request(dev().BaseUrl() + "hello.txt", bad), std::invalid_argument) << bad;
    EXPECT_THROW(HttpRequest::Request("hello.txt", "GET"), std::invalid_argument);
    EXPECT_NO_THROW(HttpRequest::Request(dev().BaseUrl() + "hello.txt", "GET"));
    EXPECT_NO_THROW(HttpRequest::Request(dev().BaseUrl() + "hello.txt", "POST"));
}

TEST_F(SimpleRequest, SuccessMeans2xxOr304) {
    struct Case {
        const char* path;
        int status;
        bool success;
        const char* text;
        const char* message;
    };
    // The 304 row succeeds with an empty text although hello.txt has five bytes. The 302 row is
    // reported as it came, with its own status and body, and is not followed.
    for (auto c : {Case{"hello.txt", 200, true, "hello", "OK"}, Case{"empty.txt", 200, true, "", "OK"},
                   Case{"hello.txt?status=304", 304, true, "", "Not Modified"},
                   Case{"hello.txt?status=302", 302, false, "hello", "Found"},
                   Case{"missing.txt", 404, false, "not found", "Not Found"}}) {
        SCOPED_TRACE(c.path);
        auto resp = Run(HttpRequest::Request(dev().BaseUrl() + c.path, "GET"));
        ASSERT_TRUE(resp);
        EXPECT_EQ(resp->StatusCode(), c.status);
        EXPECT_EQ(resp->IsSuccess(), c.success);
        EXPECT_EQ(resp->DataAsText(), c.text);
        // Data is present even when the body is empty, as for empty.txt; only the timed-out
        // request below has none.
        ASSERT_TRUE(resp->Data());
        EXPECT_EQ(resp->Message(), c.message);
        // Finished means that an answer arrived, whatever its status: the 404 row ends in this
        // state too.
        EXPECT_EQ(resp->ReqState(), engine::HTTPRequestStates::Finished);
    }
}

TEST_F(SimpleRequest, TimedOutRequestReportsMinusOneAndItsState) {
    auto req = HttpRequest::Request(dev().BaseUrl() + "hello.txt?delay=5", "GET");
    // The server holds the answer back for 5 seconds, so a limit of 0.3 seconds runs out long
    // before it.
    req->SetTimeout(0.3f);
    auto resp = Run(req);
    ASSERT_TRUE(resp);
    // The callback still runs after a timeout and gets a response object. It is the -1, the
    // missing data and the state that tell it from a server's answer.
    EXPECT_EQ(resp->StatusCode(), -1);
    EXPECT_FALSE(resp->IsSuccess());
    EXPECT_FALSE(resp->Data());
    EXPECT_EQ(resp->DataAsText(), "");
    EXPECT_EQ(resp->Message(), "");
    EXPECT_EQ(resp->ReqState(), engine::HTTPRequestStates::TimedOut);
    EXPECT_EQ(req->State(), engine::HTTPRequestStates::TimedOut);
}

TEST_F(SimpleRequest, CallbacksRunOnceInOrderIncludingOnesAddedWhileRunning) {
    std::vector<std::string> calls;
    // The callback reaches the request through a weak pointer. A shared one captured in the
    // request's own callback would make it own itself, and the expiry check at the end would fail.
    std::weak_ptr<HttpRequest> weak;
    {
        auto req = HttpRequest::Request(dev().BaseUrl() + "hello.txt", "GET");
        weak = req;
        req->AddCallback(HttpRequest::FinishDelegate([&](const std::shared_ptr<HttpResponse>&) {
            calls.push_back("first");
            weak.lock()->AddCallback(HttpRequest::FinishDelegate(
                [&](const std::shared_ptr<HttpResponse>&) { calls.push_back("added while running"); }));
        }));
        // A null callback is accepted and leaves no trace in the order of calls.
        req->AddCallback(nullptr);
        req->AddCallback(HttpRequest::FinishDelegate(
            [&](const std::shared_ptr<HttpResponse>&) { calls.push_back("second"); }));
        req->Send();
        // The second Send neither fails nor adds a second set of calls to the expected list.
        req->Send();
    }  // the script dropped its handle right after Send
    // Waiting for three calls covers the callback added during delivery, which runs after those
    // registered before it.
    ASSERT_TRUE(qeltest::RunUntil(player, [&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "added while running"}));
    // Once done, the request lets go of itself; callbacks added later never run.
    qeltest::RunFramesSlowly(player, 3);
    EXPECT_TRUE(weak.expired());
}

TEST_F(SimpleRequest, CallbacksAddedAfterCompletionAreNeverCalled) {
    auto req = HttpRequest::Request(dev().BaseUrl() + "hello.txt", "GET");
    auto resp = Run(req);
    ASSERT_TRUE(resp);
    int late = 0;
    // The request has already delivered its response, so neither this late registration nor the
    // second Send leads to a call. Five frames give a wrong call time to show up.
    req->AddCallback(HttpRequest::FinishDelegate([&](const std::shared_ptr<HttpResponse>&) { ++late; }));
    req->Send();
    qeltest::RunFramesSlowly(player, 5);
    EXPECT_EQ(late, 0);
}

TEST_F(SimpleRequest, PostCarriesFieldsAndBinaryParts) {
    auto req = HttpRequest::Request(dev().BaseUrl() + "__qel/echo", "POST");
    // The value is UTF-8 with a two-byte letter on each side of the t. The hex escape ends at the
    // t because that is no hex digit.
    req->AddField("who", "\xc3\xa9t\xc3\xa9");
    req->AddBinaryData("blob", {1, 2, 3}, "b.bin");
    auto resp = Run(req);
    ASSERT_TRUE(resp);
    std::string echo = resp->DataAsText();
    // rfind with position 0 is a prefix test. The comparison stops at "boundary=" because what
    // follows is not fixed.
    EXPECT_EQ(echo.rfind("POST\nmultipart/form-data; boundary=", 0), 0u) << echo;
    // The blank line ends the part's headers, so the value has to follow it directly and with its
    // bytes unchanged.
    EXPECT_NE(echo.find("name=\"who\"\r\n\r\n\xc3\xa9t\xc3\xa9"), std::string::npos);
    EXPECT_NE(echo.find("name=\"blob\"; filename=\"b.bin\""), std::string::npos);
}

TEST_F(SimpleRequest, WhileQuittingNoCallbackRuns) {
    auto req = HttpRequest::Request(dev().BaseUrl() + "hello.txt?delay=0.2", "GET");
    int calls = 0;
    req->AddCallback(HttpRequest::FinishDelegate([&](const std::shared_ptr<HttpResponse>&) { ++calls; }));
    req->Send();
    // Set after Send, while the 0.2 second delay still holds the answer back, so the request is
    // under way when quitting begins.
    engine::HTTPManager::SetQuitting(true);
    // The state is polled because no callback will announce the end. The request still has to
    // reach Finished; only the delivery is dropped.
    ASSERT_TRUE(
        qeltest::RunUntil(player, [&] { return req->State() == engine::HTTPRequestStates::Finished; }));
    qeltest::RunFramesSlowly(player, 2);
    EXPECT_EQ(calls, 0);
}

}  // namespace
