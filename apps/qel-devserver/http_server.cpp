/*
 * Serves files below a root directory over HTTP and damages the answers on request. Start opens
 * the listener, and an accept thread gives each connection a detached thread running Serve, which
 * reads requests in turn. Paths under /__qel/ report or change the server's state and are answered
 * without faults. For the rest, the stored fault is looked up, the query may add to it, and it
 * then shapes status, headers and body. mutex_ guards the fault tables, the path counts and the
 * list of open descriptors while the threads run.
 */
#include "apps/qel-devserver/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/read_file.h"
#include "support/JsonNode.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxHeader = 64 * 1024;
constexpr size_t kMaxBody = 64u << 20;

const char* Reason(int code) {
    switch (code) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Custom Status";
    }
}

// Repeats until all n bytes are handed over, since send may take fewer. MSG_NOSIGNAL makes a
// closed peer show up as false instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Closes with a TCP reset instead of an orderly shutdown.
void ResetConnection(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string UrlDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign is decoded only with two hex digits after it and is otherwise copied as
        // it is. So a%2Fb+c becomes "a/b c", and 100% stays 100%.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// path is decoded, while query stays raw, so that its separators can be found before the values
// are decoded.
struct Request {
    std::string method, target, path, query, version;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// Reads one request from the connection; false on end of stream or garbage.
bool ReadRequest(int fd, std::string& buf, Request& req) {
    size_t end;
    // buf outlives the call and may already hold the next request from an earlier read, so it is
    // searched before recv is called.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (buf.size() > kMaxHeader) return false;
        char tmp[16384];
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
        // Not HTTP (a TLS hello, say): end the connection instead of waiting for a header.
        if (!std::isupper(static_cast<unsigned char>(buf[0]))) return false;
    }
    std::string head = buf.substr(0, end);
    buf.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    // The target lies between the first and the last space, so spaces inside it survive. A line
    // with a single space has a equal to b and is refused.
    size_t a = first.find(' '), b = first.rfind(' ');
    if (a == std::string::npos || b == a) return false;
    req.method = first.substr(0, a);
    req.target = first.substr(a + 1, b - a - 1);
    req.version = first.substr(b + 1);
    size_t q = req.target.find('?');
    req.path = UrlDecode(req.target.substr(0, q));
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        req.headers[Lower(line.substr(0, colon))] = value;
    }
    size_t length = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
        try {
            length = std::stoull(it->second);
        } catch (const std::exception&) {
            return false;
        }
    }
    if (length > kMaxBody) return false;
    while (buf.size() < length) {
        char tmp[65536];
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
    }
    req.body = buf.substr(0, length);
    buf.erase(0, length);
    return true;
}

// Resolves a request path inside the root; empty when it would leave it,
// also through a symbolic link under the root.
fs::path Resolve(const fs::path& root, const std::string& path) {
    // Taking the relative part matters, since joining an absolute path would replace the root.
    // Normalising folds a/../b into b, so a ".." that remains leads out, as in ../x.
    fs::path rel = fs::path(path).relative_path().lexically_normal();
    if (rel.empty()) return {};
    for (auto& part : rel)
        if (part == "..") return {};
    std::error_code ec;
    // canonical follows symbolic links and needs the file to exist; a missing one gives an empty
    // path through ec, which the caller answers as not found.
    fs::path real = fs::canonical(root / rel, ec), top = fs::canonical(root, ec);
    if (real.empty() || top.empty()) return {};
    // Compares whole components, so /srv/www2 is not taken to lie under /srv/www, as a test of
    // string prefixes would have it.
    auto [t, r] = std::mismatch(top.begin(), top.end(), real.begin(), real.end());
    if (t != top.end()) return {};
    return real;
}

bool ReadWholeFile(const fs::path& p, std::string& out) {
    engine::Result<std::string> whole = engine::ReadWholeFile(p);
    if (!whole) return false;
    out = std::move(whole).value();
    return true;
}

}  // namespace

void AddHttpOptions(CLI::App& app, HttpOptions& o) {
    app.add_option("--root", o.root, "Content directory served over HTTP")->check(CLI::ExistingDirectory);
    app.add_option("--bind", o.bind, "Address to listen on (loopback by default)");
    app.add_option("--http-port", o.port, "HTTP port (0: any free port; printed at start)");
    // The same rules as the fault items of the control path.
    auto amount = [](const char* key) {
        // The validator tries the value on a scratch Fault and returns an empty string to accept
        // it or the message to refuse it; CLI11 itself then fills the real field.
        return CLI::Validator(
            [key](std::string& v) -> std::string {
                Fault scratch;
                std::string err;
                return ApplyFaultItem(key, v, scratch, err) ? std::string() : err;
            },
            "NONNEGATIVE");
    };
    app.add_option("--delay", o.global.delay, "Seconds to wait before every answer")->check(amount("delay"));
    app.add_option("--stall-after", o.global.stallAfter, "Body bytes after which every body stalls")
        ->check(amount("stallAfter"));
    app.add_option("--stall", o.global.stall, "Seconds a stalled body waits")->check(amount("stall"));
    app.add_option("--truncate", o.global.truncate, "Body bytes sent before the connection closes")
        ->check(amount("truncate"));
    app.add_option("--flip", o.global.flip, "Body offset of a byte sent inverted")->check(amount("flip"));
    app.add_option("--status", o.global.status, "Answer every request with this status");
    app.add_option("--reset-after", o.global.reset, "Body bytes after which the connection is reset")
        ->check(amount("reset"));
    app.add_option("--redirect", o.global.redirect, "Answer every request with a redirect to this location");
    app.add_option("--fault", o.pathFaults, "Faults of one path: PATH:key=value,key=value");
}

HttpServer::HttpServer(HttpOptions options) : opt_(std::move(options)) {
    global_ = opt_.global;
    for (auto& spec : opt_.pathFaults) {
        // Splits at the first colon, so the items may contain more of them, as a redirect to a
        // full URL does. /a.bin:truncate=100,delay=1 gives the path /a.bin two faults. A later
        // entry for the same path replaces the earlier one.
        size_t colon = spec.find(':');
        if (colon == std::string::npos) throw std::runtime_error("--fault expects PATH:items, got " + spec);
        Fault f;
        std::string err;
        if (!ParseFault(std::string_view(spec).substr(colon + 1), f, err)) throw std::runtime_error(err);
        pathFaults_[spec.substr(0, colon)] = f;
    }
}

// A thread inside a delay or stall is not interrupted, so destruction can last as long as that
// sleep.
HttpServer::~HttpServer() {
    Stop();
    // Connection threads are detached and use this object: wait for them.
    while (live_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Returns the port in use, read back from the socket because port 0 lets the system choose. The
// bind address must be a numeric IPv4 address; a host name is refused. When a later step throws,
// listenFd_ stays set and Stop closes it.
int HttpServer::Start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(opt_.port));
    if (::inet_pton(AF_INET, opt_.bind.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("bad bind address " + opt_.bind);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 128) != 0)
        throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return ntohs(addr.sin_port);
}

// The shutdown wakes the accept thread from its blocking accept4, and the descriptor is closed
// only after the join, so its number cannot be reused under that thread. With no more connections
// arriving, the open ones are shut down; their own threads close them. The exchange makes a second
// call return at once.
void HttpServer::Stop() {
    if (stop_.exchange(true)) return;
    if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
}

void HttpServer::AcceptLoop() {
    while (!stop_) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard lock(mutex_);
            openFds_.push_back(fd);
        }
        // Counted before the thread starts; counting inside it would let the destructor see 0
        // while the thread is still to run.
        ++live_;
        std::thread([this, fd] {
            Serve(fd);
            --live_;
        }).detach();
    }
}

// Returns a copy, so a control request cannot change a fault while an answer is using it. An entry
// for the path replaces the global fault whole: with truncate set globally and delay on the path,
// only the delay applies.
Fault HttpServer::FaultFor(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = pathFaults_.find(path);
    return it != pathFaults_.end() ? it->second : global_;
}

std::string HttpServer::StatsJson() {
    std::lock_guard lock(mutex_);
    std::string out = "{\"requests\":" + std::to_string(requests_.load()) +
                      ",\"connections\":" + std::to_string(connections_.load()) + ",\"paths\":{";
    bool first = true;
    for (auto& [p, n] : pathCounts_) {
        out += (first ? "" : ",") + qel::JsonQuoted(p) + ":" + std::to_string(n);
        first = false;
    }
    return out + "}}";
}

void HttpServer::Serve(int fd) {
    std::string buf;
    bool closed = false;
    bool counted = false;  // connections count once they carry a file request
    auto answer = [&](int code, const std::string& body, const std::string& type, bool keepAlive) {
        std::string head = "HTTP/1.1 " + std::to_string(code) + " " + Reason(code) +
                           "\r\nContent-Type: " + type +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
        return SendAll(fd, head.data(), head.size()) && SendAll(fd, body.data(), body.size());
    };
    while (!stop_ && !closed) {
        Request req;
        if (!ReadRequest(fd, buf, req)) break;
        auto conn = Lower(req.headers.count("connection") ? req.headers["connection"] : "");
        // HTTP/1.1 connections persist unless the client asks for close, while other versions
        // persist only when asked to.
        bool keepAlive = req.version == "HTTP/1.1" ? conn != "close" : conn == "keep-alive";

        // Handled before the counters and faults, so a global reset or delay cannot keep
        // /__qel/clear from being answered.
        if (req.path.starts_with("/__qel/")) {
            std::string err;
            if (req.path == "/__qel/stats") {
                keepAlive = answer(200, StatsJson(), "application/json", keepAlive) && keepAlive;
            } else if (req.path == "/__qel/clear") {
                {
                    std::lock_guard lock(mutex_);
                    pathFaults_.clear();
                    global_ = Fault();
                }
                keepAlive = answer(200, "ok", "text/plain", keepAlive) && keepAlive;
            } else if (req.path == "/__qel/fault") {
                std::string path;
                Fault f;
                bool ok = true;
                std::string_view q = req.query;
                // Splits first and decodes afterwards, so a value can carry an encoded "&".
                // path=%2Fa.bin&truncate=10 truncates /a.bin. Commas do not separate items here,
                // unlike in ParseFault.
                while (ok && !q.empty()) {
                    size_t e = q.find('&');
                    std::string_view item = q.substr(0, e);
                    q = e == std::string_view::npos ? std::string_view() : q.substr(e + 1);
                    size_t eq = item.find('=');
                    std::string key = UrlDecode(item.substr(0, eq));
                    std::string value = eq == std::string_view::npos ? "" : UrlDecode(item.substr(eq + 1));
                    if (key == "path")
                        path = value;
                    else if (!ApplyFaultItem(key, value, f, err))
                        ok = false, err = err.empty() ? "unknown fault " + key : err;
                }
                if (ok) {
                    // Stored only when all items were accepted. f starts from defaults and
                    // replaces the old entry whole, so a path given without faults is exempt from
                    // the global one.
                    std::lock_guard lock(mutex_);
                    (path.empty() ? global_ : pathFaults_[path]) = f;
                }
                keepAlive = answer(ok ? 200 : 400, ok ? "ok" : err, "text/plain", keepAlive) && keepAlive;
            } else if (req.path == "/__qel/echo") {
                std::string type = req.headers.count("content-type") ? req.headers["content-type"] : "";
                keepAlive =
                    answer(200, req.method + "\n" + type + "\n\n" + req.body, "text/plain", keepAlive) &&
                    keepAlive;
            } else {
                keepAlive = answer(404, "no such control path", "text/plain", keepAlive) && keepAlive;
            }
            if (!keepAlive) break;
            continue;
        }

        ++requests_;
        if (!counted) ++connections_, counted = true;
        Fault fault = FaultFor(req.path);
        if (!req.query.empty()) {
            std::string err, items = req.query;
            // ParseFault may have applied some items before it met an unknown key: delay=1&v=3
            // sets delay, then fails. Fetching the fault again discards them.
            if (!ParseFault(items, fault, err)) fault = FaultFor(req.path);  // a plain query is no fault list
        }
        {
            std::lock_guard lock(mutex_);
            ++pathCounts_[req.path];
        }
        if (fault.delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(fault.delay));
        if (fault.reset == 0) {
            std::lock_guard lock(mutex_);
            // Taken off the list before the close, so Stop cannot shut down a number that the
            // system has since given to another connection.
            std::erase(openFds_, fd);
            ResetConnection(fd);
            return;
        }

        std::string body;
        int code = 200;
        bool found = false;
        if (req.method != "GET" && req.method != "HEAD") {
            code = 405;
            body = "method not allowed";
        } else if (req.path.find('\0') != std::string::npos) {
            code = 400;  // "%00" would cut the path short
            body = "bad path";
        } else {
            fs::path file = Resolve(opt_.root, req.path);
            found = !file.empty() && ReadWholeFile(file, body);
            if (!found) {
                code = 404;
                body = "not found";
            }
        }
        // A found file keeps its contents under the new status, so status=500 still carries the
        // file. Status 304 and those below 200 have no body, hence the clearing.
        if (fault.status) {
            code = fault.status;
            if (code == 304 || code < 200)
                body.clear();
            else if (!found)
                body = "status " + std::to_string(code);
        }
        // An interim status has no final answer after it: the connection ends there.
        if (code < 200) keepAlive = false;

        // Applied after the status fault, so with both set the client gets the 302.
        if (!fault.redirect.empty()) {
            code = 302;
            body = "moved";
        }
        std::string head = "HTTP/1.1 " + std::to_string(code) + " " + Reason(code) + "\r\n";
        if (!fault.redirect.empty()) head += "Location: " + fault.redirect + "\r\n";
        if (code != 304 && code >= 200) {
            head +=
                "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        }
        if (!keepAlive) head += "Connection: close\r\n";
        head += "\r\n";
        if (!SendAll(fd, head.data(), head.size())) break;
        // Cleared only now, since Content-Length in the head gives the size a GET would announce.
        if (req.method == "HEAD") body.clear();

        // The length stays the same and only the content is wrong: 0x41 goes out as 0xBE. An
        // offset past the end does nothing.
        if (fault.flip >= 0 && fault.flip < static_cast<int64_t>(body.size()))
            body[static_cast<size_t>(fault.flip)] = static_cast<char>(~body[static_cast<size_t>(fault.flip)]);
        size_t limit = body.size();
        // Content-Length has already announced the full size. With 1000 bytes and truncate=100,
        // the client gets 100 and then a close; a limit at or past the end changes nothing.
        if (fault.truncate >= 0 && static_cast<size_t>(fault.truncate) < limit) {
            limit = static_cast<size_t>(fault.truncate);
            keepAlive = false;
        }
        size_t sent = 0;
        bool stalled = false, reset = false, ok = true;
        // Chunks are cut to end at a coming stall or reset offset. With stallAfter=100 and 1000
        // bytes, 100 go out, the sleep follows, then the other 900. A stall offset at or past the
        // limit has no effect, because the loop has ended by then.
        while (ok && sent < limit) {
            size_t chunk = std::min<size_t>(limit - sent, 65536);
            if (fault.stallAfter >= 0 && !stalled) {
                auto at = static_cast<size_t>(fault.stallAfter);
                if (sent >= at) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(fault.stall));
                    stalled = true;
                } else {
                    chunk = std::min(chunk, at - sent);
                }
            }
            // Tested before the chunk is cut, which keeps the subtraction below from going under
            // zero.
            if (fault.reset > 0 && static_cast<size_t>(fault.reset) <= sent) {
                reset = true;
                break;
            }
            if (fault.reset > 0) chunk = std::min(chunk, static_cast<size_t>(fault.reset) - sent);
            ok = SendAll(fd, body.data() + sent, chunk);
            sent += chunk;
        }
        // Covers a loop that ended at its limit exactly on the reset offset: truncate=100 with
        // reset=100 on a longer body still gives a reset, not an orderly close.
        if (!reset && fault.reset > 0 && static_cast<size_t>(fault.reset) <= sent && sent < body.size())
            reset = true;
        if (reset) {
            std::lock_guard lock(mutex_);
            std::erase(openFds_, fd);
            ResetConnection(fd);
            return;
        }
        if (!ok || !keepAlive) closed = true;
    }
    // Keeps the same order as a reset: off the list first, then closed.
    std::lock_guard lock(mutex_);
    std::erase(openFds_, fd);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace devserver
