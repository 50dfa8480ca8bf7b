/*
 * Runs HTTP requests on one background thread with curl's multi interface and hands the results to
 * the main thread. Send copies a request into a transfer and queues a command; the client thread
 * feeds curl, whose callbacks fill the transfer under its lock and queue a delivery. Drain, called
 * from the player's messages phase or by DeliverPending, then runs Deliver, which takes the data
 * and calls the handlers. Handlers therefore run on the draining thread, with no lock held. The
 * transfer refers to its request weakly, so dropping a request cancels it.
 */
#include "engine/network/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "engine/player.h"

namespace engine {

namespace {

std::atomic<bool> g_quitting{false};
bool g_hooked = false;  // main thread: the current player drains deliveries

// Undelivered streamed bytes per transfer before the transfer is paused, so
// a slow frame never lets a large body pile up in memory.
size_t PauseLimit(size_t fragmentSize) {
    // The larger of four fragments and 2 MiB: 64 KiB fragments give 2 MiB, 1 MiB fragments give 4
    // MiB. With at least four fragments allowed, a full fragment can always form before the pause.
    return std::max<size_t>(4 * fragmentSize, 2u << 20);
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // The sizes are compared first, because std::equal reads as many characters from b as a has.
    // The casts are needed since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

const char* ToString(HTTPRequestStates s) {
    switch (s) {
        case HTTPRequestStates::Initial:
            return "Initial";
        case HTTPRequestStates::Queued:
            return "Queued";
        case HTTPRequestStates::Processing:
            return "Processing";
        case HTTPRequestStates::Finished:
            return "Finished";
        case HTTPRequestStates::Error:
            return "Error";
        case HTTPRequestStates::Aborted:
            return "Aborted";
        case HTTPRequestStates::ConnectionTimedOut:
            return "ConnectionTimedOut";
        case HTTPRequestStates::TimedOut:
            return "TimedOut";
    }
    // Reached just for a value outside the enumeration, such as a cast integer.
    return "Unknown";
}

// ---- response ---------------------------------------------------------------

std::string HTTPResponse::DataAsText() const {
    return data_ ? std::string(data_->begin(), data_->end()) : std::string();
}

// Compares names without case and returns the first match in arrival order. A missing header and
// an empty one both give an empty string.
std::string HTTPResponse::GetFirstHeaderValue(const std::string& name) const {
    for (auto& [k, v] : headers_)
        if (EqualsIgnoreCase(k, name)) return v;
    return {};
}

// Moves the fragments out, so a second call returns nothing until more have been delivered.
// Fragments that a handler leaves here pile up, and they no longer count towards the pause limit.
std::vector<BytesPtr> HTTPResponse::GetStreamedFragments() {
    std::vector<BytesPtr> out;
    out.swap(fragments_);
    return out;
}

// ---- transfer: what the client thread and the main thread share ------------

struct HTTPTransfer {
    // Copied at Send; read by the client thread afterwards.
    std::string url;
    HTTPMethods method = HTTPMethods::Get;
    double timeout = 0, connectTimeout = 0;
    bool disableCache = false;
    size_t fragmentSize = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<HTTPRequest::FormPart> form;
    // Weak on purpose: the client thread keeps the transfer alive while it runs, and a strong
    // reference would keep an abandoned request alive too, so its destructor could not cancel.
    std::weak_ptr<HTTPRequest> owner;

    // Client thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    // Curl keeps a pointer to this text and to errbuf instead of copying them, so both must live
    // as long as the easy handle.
    std::string postBody;
    char errbuf[CURL_ERROR_SIZE] = {};
    Bytes current;  // the fragment being filled

    // Shared, under m.
    std::mutex m;
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> respHeaders;
    Bytes body;
    std::vector<BytesPtr> fragments;
    // Bytes received but not yet taken by Deliver, including those still in the unfinished
    // fragment. Deliver subtracts the size of each fragment it takes.
    size_t pendingBytes = 0;
    bool paused = false;
    int64_t received = 0, total = 0;
    bool started = false, done = false;
    HTTPRequestStates endState = HTTPRequestStates::Finished;
    std::string error;
    // Merges notifications: while it is set, further data joins the delivery already waiting.
    // Deliver clears it under the lock before the lock is released, so data arriving later queues
    // a new one.
    bool queued = false;  // a delivery is pending
    bool cancelled = false;
};

// ---- the client thread ------------------------------------------------------

class HTTPClientThread {
  public:
    static HTTPClientThread& Get() {
        // Never destroyed: handlers of late requests may still reach it while
        // the process exits. The thread itself is stopped at exit.
        static HTTPClientThread* client = [] {
            auto* c = new HTTPClientThread();
            std::atexit([] { Get().Stop(); });
            return c;
        }();
        return *client;
    }

    enum class Op { Add, Cancel, Resume };

    // Can be called from another thread than the client's. The first command starts the thread;
    // after Stop no thread is started and commands just stay in the list.
    void Command(Op op, std::shared_ptr<HTTPTransfer> t) {
        {
            std::lock_guard lock(cmdMutex_);
            cmds_.push_back({op, std::move(t)});
            if (!thread_.joinable() && !stopped_) thread_ = std::thread([this] { Run(); });
        }
        // Ends the client thread's poll early; without it a command could wait up to a second.
        curl_multi_wakeup(multi_);
    }

    void QueueDelivery(std::weak_ptr<HTTPRequest> r) {
        std::lock_guard lock(deliveryMutex_);
        deliveries_.push_back(std::move(r));
    }

    void Drain() {
        std::vector<std::weak_ptr<HTTPRequest>> list;
        {
            std::lock_guard lock(deliveryMutex_);
            // The list is swapped out so that handlers run without the lock and may send or abort
            // requests, which queues deliveries again. Those wait for the next Drain.
            list.swap(deliveries_);
        }
        for (auto& w : list)
            if (auto r = w.lock()) r->Deliver();
    }

    int Active() const { return active_.load(); }

  private:
    HTTPClientThread() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(maxConnects_));
    }

    void Stop() {
        {
            std::lock_guard lock(cmdMutex_);
            // Set under the command lock, so Command cannot start a new thread once Stop goes on
            // to join the old one.
            stopped_ = true;
        }
        stop_ = true;
        curl_multi_wakeup(multi_);
        if (thread_.joinable()) thread_.join();
    }

    struct Cmd {
        Op op;
        std::shared_ptr<HTTPTransfer> t;
    };

    // One round applies the queued commands in order, lets curl move data, finishes the transfers
    // that are done and then sleeps until there is socket activity, a wakeup or a timeout. All use
    // of the easy handles happens here, as curl does not allow a handle to be used by two threads
    // at once.
    void Run() {
        while (!stop_) {
            std::vector<Cmd> cmds;
            {
                std::lock_guard lock(cmdMutex_);
                cmds.swap(cmds_);
            }
            for (auto& c : cmds) {
                switch (c.op) {
                    case Op::Add:
                        Add(c.t);
                        break;
                    case Op::Cancel:
                        Remove(*c.t);
                        break;
                    case Op::Resume:
                        // The handle is null if the transfer ended before the command arrived.
                        // Curl may call OnWrite from within this call, so the transfer's lock must
                        // not be held here.
                        if (c.t->easy) curl_easy_pause(c.t->easy, CURLPAUSE_CONT);
                        break;
                }
            }
            int still = 0;
            curl_multi_perform(multi_, &still);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = running_.find(msg->easy_handle);
                if (it == running_.end()) continue;
                // A copy of the pointer, because Remove erases the map entry, which may be the
                // last owner of the transfer.
                auto t = it->second;
                // The result is read from the message before Remove, since removing the handle
                // invalidates the message.
                Complete(*t, msg->data.result);
                Remove(*t);
            }
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Iterates over a copy because Remove erases from running_; the copy also keeps the
        // transfers alive meanwhile. Requests still running at exit get no final delivery from
        // here.
        for (auto& [e, t] : std::unordered_map<CURL*, std::shared_ptr<HTTPTransfer>>(running_)) Remove(*t);
    }

    // Curl calls this once per header line. "HTTP/1.1 404 Not Found" gives status 404 and reason
    // "Not Found"; the blank line that ends the headers matches neither branch.
    static size_t OnHeader(char* buf, size_t size, size_t n, void* ud) {
        auto* t = static_cast<HTTPTransfer*>(ud);
        size_t len = size * n;
        std::string_view line(buf, len);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        std::lock_guard lock(t->m);
        if (line.starts_with("HTTP/")) {
            // A new status line (redirect, interim answer): forget the previous headers.
            size_t sp = line.find(' ');
            std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
            int code = 0;
            size_t i = 0;
            while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])))
                code = code * 10 + (rest[i++] - '0');
            t->status = code;
            t->reason = Trim(rest.substr(i));
            t->respHeaders.clear();
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            t->respHeaders.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        }
        // Any other count would make curl fail the transfer.
        return len;
    }

    static size_t OnWrite(char* ptr, size_t size, size_t n, void* ud) {
        auto* t = static_cast<HTTPTransfer*>(ud);
        size_t len = size * n;
        curl_off_t cl = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
        bool notify = false;
        {
            std::lock_guard lock(t->m);
            // Makes curl end a cancelled transfer at its next data, even before the Cancel command
            // is handled.
            if (t->cancelled) return CURL_WRITEFUNC_ERROR;
            if (t->fragmentSize > 0) {
                // Tested before the data is taken, so one call may overshoot the limit. Reaching
                // it means full fragments are waiting, hence a delivery is already queued, and
                // that one will resume the transfer.
                if (t->pendingBytes >= PauseLimit(t->fragmentSize)) {
                    t->paused = true;
                    return CURL_WRITEFUNC_PAUSE;  // curl keeps the data and hands it over again later
                }
                const char* p = ptr;
                size_t left = len;
                while (left > 0) {
                    if (t->current.capacity() < t->fragmentSize) t->current.reserve(t->fragmentSize);
                    // With fragments of 4 bytes and 3 already held, 6 new bytes are taken as 1, 4
                    // and 1: two fragments are completed and one byte stays for the next call.
                    size_t take = std::min(left, t->fragmentSize - t->current.size());
                    t->current.insert(t->current.end(), p, p + take);
                    p += take;
                    left -= take;
                    if (t->current.size() == t->fragmentSize) {
                        t->fragments.push_back(std::make_shared<const Bytes>(std::move(t->current)));
                        t->current = Bytes();
                    }
                }
                t->pendingBytes += len;
            } else {
                t->body.insert(t->body.end(), ptr, ptr + len);
            }
            t->received += static_cast<int64_t>(len);
            // Curl reports -1 for an unknown length, which becomes 0 here.
            t->total = cl > 0 ? cl : 0;
            notify = !t->queued;
            t->queued = true;
        }
        // Queued after the transfer's lock is released, so the two locks are not nested.
        if (notify) Get().QueueDelivery(t->owner);
        return len;
    }

    void Add(const std::shared_ptr<HTTPTransfer>& t) {
        {
            std::lock_guard lock(t->m);
            // A request cancelled while still waiting never reaches curl; the Cancel command
            // behind it then finds no handle and does nothing.
            if (t->cancelled) return;
            t->started = true;
        }
        CURL* e = curl_easy_init();
        t->easy = e;
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        // Redirects are held to the same two schemes, so a server cannot send the client on to a
        // local file.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        // Keeps curl from using signals for timeouts, which does not work in a program with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        // Seconds become whole milliseconds, so 1.5 gives 1500. Zero or less leaves curl's own
        // default in place.
        if (t->timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t->timeout * 1000));
        if (t->connectTimeout > 0)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t->connectTimeout * 1000));
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        for (auto& [k, v] : t->headers)
            t->headerList = curl_slist_append(t->headerList, (k + ": " + v).c_str());
        if (t->disableCache) t->headerList = curl_slist_append(t->headerList, "Cache-Control: no-cache");
        if (t->method == HTTPMethods::Post) {
            // A header name without a value removes curl's own header, so it does not wait for a
            // "100 Continue" before sending the body.
            t->headerList = curl_slist_append(t->headerList, "Expect:");
            // One binary part turns the whole form into multipart, plain fields included.
            // Otherwise the fields are joined as escaped pairs: a = "1" and b = "x y" become
            // "a=1&b=x%20y".
            bool binary = std::any_of(t->form.begin(), t->form.end(), [](auto& p) { return p.binary; });
            if (binary) {
                t->mime = curl_mime_init(e);
                for (auto& p : t->form) {
                    curl_mimepart* part = curl_mime_addpart(t->mime);
                    curl_mime_name(part, p.name.c_str());
                    curl_mime_data(part, reinterpret_cast<const char*>(p.content.data()), p.content.size());
                    if (p.fileName) curl_mime_filename(part, p.fileName->c_str());
                    if (p.mimeType) curl_mime_type(part, p.mimeType->c_str());
                }
                curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
            } else {
                for (auto& p : t->form) {
                    if (!t->postBody.empty()) t->postBody += '&';
                    char* k = curl_easy_escape(e, p.name.data(), static_cast<int>(p.name.size()));
                    char* v = curl_easy_escape(e, reinterpret_cast<const char*>(p.content.data()),
                                               static_cast<int>(p.content.size()));
                    t->postBody += std::string(k) + "=" + v;
                    curl_free(k);
                    curl_free(v);
                }
                curl_easy_setopt(e, CURLOPT_POST, 1L);
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->postBody.size()));
                // Must come after the last change to postBody, since growing the string could move
                // the text curl points to.
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postBody.c_str());
            }
        }
        if (t->headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
        // This reference keeps the transfer alive while curl holds raw pointers to it.
        running_[e] = t;
        active_ = static_cast<int>(running_.size());
        // Keep-alive connections of every running transfer stay cached.
        if (running_.size() > maxConnects_) {
            // The cache grows in jumps: the 65th simultaneous transfer raises it from 64 to 130.
            // It is not lowered again.
            maxConnects_ = running_.size() * 2;
            curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(maxConnects_));
        }
        curl_multi_add_handle(multi_, e);
        // Lets the main thread see that the transfer has started and move the request to
        // Processing before any data arrives.
        Get().QueueDelivery(t->owner);
    }

    void Complete(HTTPTransfer& t, CURLcode rc) {
        curl_off_t connectUs = 0;
        curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connectUs);
        bool notify = false;
        {
            std::lock_guard lock(t.m);
            // The rest of a stream is usually shorter than a fragment. It is pushed under the same
            // lock that sets done, so Deliver sees the last bytes and the end together.
            if (t.fragmentSize > 0 && !t.current.empty()) {
                t.fragments.push_back(std::make_shared<const Bytes>(std::move(t.current)));
                t.current = Bytes();
            }
            t.done = true;
            // A server that ends with an interim status (1xx other than 100
            // and 101) answered with it; curl only sees a reply cut short.
            bool interimOnly = t.status >= 102 && t.status < 200 && t.received == 0;
            if (rc == CURLE_OK || interimOnly) {
                t.endState = HTTPRequestStates::Finished;
            } else {
                if (rc == CURLE_OPERATION_TIMEDOUT)
                    t.endState =
                        connectUs == 0 ? HTTPRequestStates::ConnectionTimedOut : HTTPRequestStates::TimedOut;
                else
                    t.endState = HTTPRequestStates::Error;
                t.error = std::string(curl_easy_strerror(rc));
                if (t.errbuf[0]) t.error += ": " + std::string(t.errbuf);
            }
            notify = !t.queued;
            t.queued = true;
        }
        if (notify) QueueDelivery(t.owner);
    }

    // Does nothing the second time, so a Cancel after completion is harmless. The caller must hold
    // its own reference, because erasing the map entry may drop the last other one.
    void Remove(HTTPTransfer& t) {
        if (!t.easy) return;
        curl_multi_remove_handle(multi_, t.easy);
        running_.erase(t.easy);
        active_ = static_cast<int>(running_.size());
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
        // Header list and form are freed after the easy handle, which points to them until its
        // cleanup.
        if (t.headerList) curl_slist_free_all(t.headerList);
        t.headerList = nullptr;
        if (t.mime) curl_mime_free(t.mime);
        t.mime = nullptr;
    }

    CURLM* multi_ = nullptr;
    size_t maxConnects_ = 64;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // A copy of the size of running_ that other threads can read, as the map itself has no lock.
    std::atomic<int> active_{0};
    std::mutex cmdMutex_;
    bool stopped_ = false;
    std::vector<Cmd> cmds_;
    std::mutex deliveryMutex_;
    std::vector<std::weak_ptr<HTTPRequest>> deliveries_;
    std::unordered_map<CURL*, std::shared_ptr<HTTPTransfer>> running_;  // client thread
};

namespace {

// Hooks the delivery into the current player's messages phase. The guard
// lives in the hook, so a new player after the old one is hooked again.
void EnsureHooked() {
    if (g_hooked) return;
    Player* p = Player::Current();
    // Without a player nothing is hooked; deliveries wait until DeliverPending is called or a
    // later request finds a player.
    if (!p) return;
    struct Guard {
        ~Guard() { g_hooked = false; }
    };
    // Shared, so that copying the hook does not run the guard's destructor; g_hooked is reset when
    // the last copy goes.
    auto guard = std::make_shared<Guard>();
    p->AddHook(FramePhase::Messages, [guard] { HTTPClientThread::Get().Drain(); });
    g_hooked = true;
}

}  // namespace

// ---- request ----------------------------------------------------------------

HTTPRequest::HTTPRequest(std::string url, HTTPMethods method) : url_(std::move(url)), method_(method) {}

std::shared_ptr<HTTPRequest> HTTPRequest::Create(const std::string& url, HTTPMethods method,
                                                 OnRequestFinishedDelegate onFinished) {
    CURLU* u = curl_url();
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    char* scheme = nullptr;
    char* host = nullptr;
    bool ok = rc == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
              curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    // The order of the tests keeps a scheme that could not be read from being compared.
    ok = ok && (EqualsIgnoreCase(scheme, "http") || EqualsIgnoreCase(scheme, "https")) && host && *host;
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    // Only an absolute http(s) address: "file:" and relative forms never reach the network layer.
    if (!ok || url.find("://") == std::string::npos)
        throw std::invalid_argument("not an absolute http(s) URL: " + url);
    auto req = std::shared_ptr<HTTPRequest>(new HTTPRequest(url, method));
    req->onFinished_ = std::move(onFinished);
    return req;
}

HTTPRequest::~HTTPRequest() {
    // Reached when the last reference goes during a transfer. The flag stops the data at once, the
    // command frees the curl handle, and no handler is called.
    if (transfer_ && !Terminal()) {
        {
            std::lock_guard lock(transfer_->m);
            transfer_->cancelled = true;
        }
        HTTPClientThread::Get().Command(HTTPClientThread::Op::Cancel, transfer_);
    }
}

void HTTPRequest::AddHeader(const std::string& name, const std::string& value) {
    headers_.emplace_back(name, value);
}

void HTTPRequest::AddField(const std::string& name, const std::string& value) {
    form_.push_back({name, Bytes(value.begin(), value.end()), false, std::nullopt, std::nullopt});
}

void HTTPRequest::AddBinaryData(const std::string& name, Bytes content, std::optional<std::string> fileName,
                                std::optional<std::string> mimeType) {
    form_.push_back({name, std::move(content), true, std::move(fileName), std::move(mimeType)});
}

bool HTTPRequest::Terminal() const {
    return state_ != HTTPRequestStates::Initial && state_ != HTTPRequestStates::Queued &&
           state_ != HTTPRequestStates::Processing;
}

void HTTPRequest::Send() {
    // A request can be sent once; a second Send, or one after Abort, does nothing.
    if (state_ != HTTPRequestStates::Initial) return;
    EnsureHooked();
    auto t = std::make_shared<HTTPTransfer>();
    t->url = url_;
    t->method = method_;
    t->timeout = timeout_;
    t->connectTimeout = connectTimeout_;
    t->disableCache = disableCache_;
    t->fragmentSize = fragmentSize_;
    // Copies, so headers and fields added after Send have no effect on the transfer.
    t->headers = headers_;
    t->form = form_;
    t->owner = weak_from_this();
    transfer_ = t;
    state_ = HTTPRequestStates::Queued;
    HTTPClientThread::Get().Command(HTTPClientThread::Op::Add, std::move(t));
}

void HTTPRequest::Abort() {
    // The state changes at once, but the handler is called later, from Deliver. Aborting before
    // Send works too: there is no transfer to cancel, and the handler is still told.
    if (Terminal()) return;
    state_ = HTTPRequestStates::Aborted;
    abortPending_ = true;
    if (transfer_) {
        {
            std::lock_guard lock(transfer_->m);
            transfer_->cancelled = true;
        }
        HTTPClientThread::Get().Command(HTTPClientThread::Op::Cancel, transfer_);
    }
    EnsureHooked();
    HTTPClientThread::Get().QueueDelivery(weak_from_this());
}

void HTTPRequest::FinishWith(HTTPRequestStates state, std::shared_ptr<HTTPResponse> response) {
    state_ = state;
    // Set before the handler runs, so deliveries still in the queue end at Deliver's first check
    // and the final call happens once.
    finalDelivered_ = true;
    transfer_.reset();
    if (onFinished_) {
        auto fn = onFinished_;  // the handler may detach itself
        fn(*this, response);
    }
}

void HTTPRequest::Deliver() {
    // Keeps the request alive to the end of this method even if a handler drops the last outside
    // reference.
    auto keep = shared_from_this();
    if (finalDelivered_) return;
    if (abortPending_) {
        abortPending_ = false;
        FinishWith(HTTPRequestStates::Aborted, nullptr);
        return;
    }
    auto t = transfer_;
    if (!t) return;

    std::vector<BytesPtr> frags;
    Bytes body;
    bool started, done, resume = false;
    int64_t received, total;
    HTTPRequestStates endState;
    {
        std::lock_guard lock(t->m);
        t->queued = false;
        frags.swap(t->fragments);
        for (auto& f : frags) t->pendingBytes -= f->size();
        // Resumes once the untaken bytes are below the limit; the command itself is sent after the
        // lock is released.
        if (t->paused && t->pendingBytes < PauseLimit(t->fragmentSize)) {
            t->paused = false;
            resume = true;
        }
        started = t->started;
        done = t->done;
        received = t->received;
        total = t->total;
        endState = t->endState;
        if (done) {
            exception_ = t->error;
            body.swap(t->body);
        }
        // A streamed response is created with its first fragments, a plain one at success. A
        // failure without earlier fragments leaves none.
        if (!response_ && (!frags.empty() || (done && endState == HTTPRequestStates::Finished))) {
            response_ = std::make_shared<HTTPResponse>();
            response_->statusCode_ = t->status;
            response_->message_ = t->reason;
            response_->headers_ = t->respHeaders;
            response_->streamed_ = t->fragmentSize > 0;
        }
    }
    if (resume) HTTPClientThread::Get().Command(HTTPClientThread::Op::Resume, t);
    if (started && state_ == HTTPRequestStates::Queued) state_ = HTTPRequestStates::Processing;

    if (received != downloaded_ || total != downloadLength_) {
        downloaded_ = received;
        downloadLength_ = total;
        if (onProgress_) {
            auto fn = onProgress_;
            fn(*this, downloaded_, downloadLength_);
            // The progress handler may have aborted the request. The delivery that Abort queued
            // then makes the final call, and the data taken here is dropped.
            if (Terminal() || abortPending_) return;
        }
    }

    if (response_ && response_->streamed_) {
        for (auto& f : frags) response_->fragments_.push_back(std::move(f));
        if (done && endState == HTTPRequestStates::Finished) {
            response_->streamingFinished_ = true;
            FinishWith(endState, response_);
        } else if (done) {
            // A stream that breaks off ends with a null response, even though the handler may
            // already have received fragments.
            FinishWith(endState, nullptr);
        } else if (!frags.empty() && onFinished_) {
            auto fn = onFinished_;
            fn(*this, response_);
        }
    } else if (done) {
        if (endState == HTTPRequestStates::Finished) {
            response_->data_ = std::make_shared<const Bytes>(std::move(body));
            FinishWith(endState, response_);
        } else {
            FinishWith(endState, nullptr);
        }
    }
}

// ---- manager ----------------------------------------------------------------

bool HTTPManager::IsQuitting() {
    // True once either the flag is set or the current player has been asked to quit; with no
    // player the flag alone decides.
    if (g_quitting.load()) return true;
    Player* p = Player::Current();
    return p && p->quitRequested();
}

void HTTPManager::SetQuitting(bool quitting) {
    g_quitting = quitting;
}

void HTTPManager::DeliverPending() {
    // Runs the handlers on the calling thread, so it belongs on the main thread, like the hook.
    HTTPClientThread::Get().Drain();
}

int HTTPManager::ActiveTransfers() {
    // Counts transfers handed to curl; requests whose Add command is still waiting are not
    // included.
    return HTTPClientThread::Get().Active();
}

}  // namespace engine
