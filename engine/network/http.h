// HTTP client over libcurl's multi interface.
//
// Transfers run on one client thread of their own; the main thread hands it
// new work and aborts and wakes it. Every handler (progress, finished,
// streamed fragment batches) runs on the main thread, in the messages phase
// of the frame, addressed through a weak handle so that a request dropped
// meanwhile is never called.
//
//   auto req = engine::HTTPRequest::Create("http://127.0.0.1:8080/a.txt");
//   req->SetOnFinished([](engine::HTTPRequest& r, const std::shared_ptr<engine::HTTPResponse>& resp) {...});
//   req->Send();
//
// Streaming: with SetStreamFragmentSize(n) the body arrives as fragments of
// n bytes (the last one shorter); the finished handler runs once for each
// batch of fragments received since the previous frame and once at the end
// of the stream (IsStreamingFinished), possibly with the last batch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

using Bytes = std::vector<uint8_t>;
using BytesPtr = std::shared_ptr<const Bytes>;

enum class HTTPMethods { Get, Post };

// Numbered from 0 in this order.
enum class HTTPRequestStates : int32_t {
    Initial,
    Queued,
    Processing,
    Finished,
    Error,
    Aborted,
    ConnectionTimedOut,
    TimedOut,
};
const char* ToString(HTTPRequestStates s);

class HTTPResponse {
  public:
    int StatusCode() const { return statusCode_; }
    // Reason text of the status line ("Not Found"); empty when the server sent none.
    const std::string& Message() const { return message_; }
    bool IsSuccess() const { return statusCode_ >= 200 && statusCode_ < 300; }
    // The whole body (never null, possibly empty); empty for a streamed response.
    const BytesPtr& Data() const { return data_; }
    std::string DataAsText() const;
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }
    // First value of a header, matched ignoring case; empty when absent.
    std::string GetFirstHeaderValue(const std::string& name) const;

    bool IsStreamed() const { return streamed_; }
    bool IsStreamingFinished() const { return streamingFinished_; }
    // The fragments received since the last take, in order; empty when none.
    std::vector<BytesPtr> GetStreamedFragments();

  private:
    friend class HTTPRequest;
    int statusCode_ = 0;
    std::string message_;
    std::vector<std::pair<std::string, std::string>> headers_;
    BytesPtr data_ = std::make_shared<const Bytes>();
    bool streamed_ = false;
    bool streamingFinished_ = false;
    std::vector<BytesPtr> fragments_;
};

struct HTTPTransfer;

class HTTPRequest : public std::enable_shared_from_this<HTTPRequest> {
  public:
    using OnRequestFinishedDelegate =
        std::function<void(HTTPRequest& request, const std::shared_ptr<HTTPResponse>& response)>;
    using OnDownloadProgressDelegate =
        std::function<void(HTTPRequest& request, int64_t downloaded, int64_t length)>;

    // Throws std::invalid_argument when `url` is not an absolute http(s) URL.
    static std::shared_ptr<HTTPRequest> Create(const std::string& url, HTTPMethods method = HTTPMethods::Get,
                                               OnRequestFinishedDelegate onFinished = {});
    ~HTTPRequest();  // a transfer still running is dropped quietly
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    const std::string& Uri() const { return url_; }
    HTTPMethods MethodType() const { return method_; }

    // Seconds; 0 or less means no limit. Defaults: 60 overall, 20 connect.
    void SetTimeout(double seconds) { timeout_ = seconds; }
    double Timeout() const { return timeout_; }
    void SetConnectTimeout(double seconds) { connectTimeout_ = seconds; }
    double ConnectTimeout() const { return connectTimeout_; }
    // The client keeps no response cache; the flag only asks intermediaries
    // not to answer from theirs.
    void SetDisableCache(bool off) { disableCache_ = off; }
    bool DisableCache() const { return disableCache_; }

    // Handlers; pass an empty function to detach one.
    void SetOnFinished(OnRequestFinishedDelegate fn) { onFinished_ = std::move(fn); }
    void SetOnProgress(OnDownloadProgressDelegate fn) { onProgress_ = std::move(fn); }

    // Switches streaming on with fragments of `bytes` (0 switches it off).
    void SetStreamFragmentSize(size_t bytes) { fragmentSize_ = bytes; }
    size_t StreamFragmentSize() const { return fragmentSize_; }

    void AddHeader(const std::string& name, const std::string& value);
    // Form fields: URL-encoded unless there are binary parts, then multipart.
    void AddField(const std::string& name, const std::string& value);
    void AddBinaryData(const std::string& name, Bytes content,
                       std::optional<std::string> fileName = std::nullopt,
                       std::optional<std::string> mimeType = std::nullopt);

    // Main thread. Sending twice does nothing.
    void Send();
    // Main thread. Ends a queued or running request: the finished handler
    // then runs (next frame) with no response and the state Aborted.
    void Abort();

    HTTPRequestStates State() const { return state_; }
    // Text of the failure that ended the request; empty when there is none.
    const std::string& Exception() const { return exception_; }
    bool HasException() const { return !exception_.empty(); }
    int64_t Downloaded() const { return downloaded_; }
    // Total body length; 0 while unknown.
    int64_t DownloadLength() const { return downloadLength_; }
    const std::shared_ptr<HTTPResponse>& Response() const { return response_; }

    // Runs the handlers for what arrived (main thread; called by the client).
    void Deliver();

  private:
    struct FormPart {
        std::string name;
        Bytes content;
        bool binary = false;
        std::optional<std::string> fileName, mimeType;
    };
    friend struct HTTPTransfer;
    friend class HTTPClientThread;
    HTTPRequest(std::string url, HTTPMethods method);
    bool Terminal() const;
    void FinishWith(HTTPRequestStates state, std::shared_ptr<HTTPResponse> response);

    std::string url_;
    HTTPMethods method_;
    double timeout_ = 60, connectTimeout_ = 20;
    bool disableCache_ = false;
    size_t fragmentSize_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::vector<FormPart> form_;
    OnRequestFinishedDelegate onFinished_;
    OnDownloadProgressDelegate onProgress_;

    HTTPRequestStates state_ = HTTPRequestStates::Initial;
    std::string exception_;
    int64_t downloaded_ = 0, downloadLength_ = 0;
    std::shared_ptr<HTTPResponse> response_;
    std::shared_ptr<HTTPTransfer> transfer_;
    bool abortPending_ = false;
    bool finalDelivered_ = false;
};

class HTTPManager {
  public:
    // Set while the application quits; handlers test it to skip their work.
    // Also true once the current player was asked to quit.
    static bool IsQuitting();
    static void SetQuitting(bool quitting);
    // Runs the handlers of every request with news (main thread). The frame
    // loop does this in its messages phase; tools without a player call it.
    static void DeliverPending();
    // Number of transfers the client thread is running.
    static int ActiveTransfers();
};

}  // namespace engine
