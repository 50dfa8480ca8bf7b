/*
 * Serves length-prefixed frames over TCP, with echoed or scripted replies and faults that can be
 * switched on. Start binds the listener and normally launches an accept thread, which gives each
 * connection its own serving thread. That thread reads bytes, cuts frames out of them, gathers
 * replies and writes them in batches through WriteAll, where splitting takes place. Counters are
 * atomic, while the connection list, the records and the random state share mutex_. A connection
 * is ended by shutting its socket down; the descriptor is closed once its thread has been joined.
 */
#include "apps/qel-devserver/framed_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/read_file.h"

namespace qeldev {

namespace {

// A request larger than this closes the connection: the server buffers
// whole frames.
constexpr uint32_t kMaxRequest = 64u << 20;
constexpr int kPollMs = 50;
constexpr int kStoppedReceiveBuffer = 4096;

// The size is stored low byte first: 10 01 00 00 gives 0x10 + 0x01 * 256 = 272. The top byte is
// widened to unsigned before the shift, since 0x80 or more shifted by 24 would not fit an int.
uint32_t ReadU32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Base 0 lets the prefix choose the radix, so 0x10 and 16 name the same type and 010 is 8.
// Trailing characters, values above 0xFFFF and a missing token (stoul throws on an empty string)
// all end in the same exception with the script line.
uint16_t ParseType(const std::string& tok, int line) {
    try {
        size_t used = 0;
        unsigned long v = std::stoul(tok, &used, 0);
        if (used == tok.size() && v <= 0xFFFF) return static_cast<uint16_t>(v);
    } catch (const std::exception&) {
    }
    throw std::invalid_argument("framed script line " + std::to_string(line) + ": bad message type '" + tok +
                                "'");
}

// "-", "echo", "text:<rest of line>", "hex:<digits>", "zeros:<count>".
FramedReply ParsePayload(uint16_t type, const std::string& spec, int line) {
    FramedReply r;
    r.type = type;
    auto bad = [&] {
        return std::invalid_argument("framed script line " + std::to_string(line) + ": bad payload '" + spec +
                                     "'");
    };
    if (spec == "-" || spec.empty()) return r;
    if (spec == "echo") {
        r.echoPayload = true;
        return r;
    }
    if (spec.rfind("text:", 0) == 0) {
        r.payload = spec.substr(5);
        return r;
    }
    if (spec.rfind("hex:", 0) == 0) {
        std::string hex = spec.substr(4);
        if (hex.size() % 2) throw bad();
        // Two digits make one byte, so hex:0aff gives 0A and FF. strtol leaves end at the first
        // character it cannot use, which rejects a pair such as 0g.
        for (size_t i = 0; i < hex.size(); i += 2) {
            char* end = nullptr;
            std::string byte = hex.substr(i, 2);
            long v = std::strtol(byte.c_str(), &end, 16);
            if (*end) throw bad();
            r.payload += static_cast<char>(v);
        }
        return r;
    }
    if (spec.rfind("zeros:", 0) == 0) {
        try {
            size_t n = std::stoul(spec.substr(6));
            // The count has the same ceiling as an incoming request. This throw is caught just
            // below, because invalid_argument is a logic_error like the errors of stoul, and is
            // raised again with the same text.
            if (n > kMaxRequest) throw bad();
            r.payload.assign(n, '\0');
            return r;
        } catch (const std::logic_error&) {
            throw bad();
        }
    }
    throw bad();
}

void SetNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

std::string EncodeFrame(uint16_t type, std::string_view payload) {
    // The size field counts the payload only, not the six header bytes. Type 0x0102 with payload
    // "hi" becomes 02 00 00 00 02 01 68 69.
    std::string f(6 + payload.size(), '\0');
    uint32_t n = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) f[i] = static_cast<char>(n >> (8 * i));
    f[4] = static_cast<char>(type);
    f[5] = static_cast<char>(type >> 8);
    std::copy(payload.begin(), payload.end(), f.begin() + 6);
    return f;
}

FramedScript ParseFramedScript(const std::string& text) {
    FramedScript script;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        std::string s = Trim(raw);
        if (s.empty() || s[0] == '#') continue;
        std::istringstream words(s);
        std::string verb, a, b;
        words >> verb >> a;
        if (verb == "greet") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            FramedReply r = ParsePayload(ParseType(a, line), Trim(rest), line);
            if (r.echoPayload)
                throw std::invalid_argument("framed script line " + std::to_string(line) +
                                            ": a greeting cannot echo");
            script.greeting.push_back({r.type, r.payload});
        } else if (verb == "on") {
            words >> b;
            std::string rest;
            std::getline(words >> std::ws, rest);
            uint16_t request = ParseType(a, line);
            // Rules for one request type add up in script order: "on 5 6 text:a" followed by "on 5
            // 7 echo" answers a type 5 request with two frames, types 6 and 7.
            script.replies[request].push_back(ParsePayload(ParseType(b, line), Trim(rest), line));
        } else {
            throw std::invalid_argument("framed script line " + std::to_string(line) + ": unknown rule '" +
                                        verb + "'");
        }
    }
    return script;
}

void AddFramedOptions(CLI::App& app, FramedOptions& o) {
    app.add_option("--framed-port", o.port, "Framed TCP port (0: any free port; -1: off)");
    app.add_option("--framed-host", o.host, "Framed TCP listening address");
    app.add_flag("!--framed-no-echo", o.echo, "Do not echo requests that have no scripted reply");
    app.add_option("--framed-script", o.scriptFile, "Scripted replies file")->check(CLI::ExistingFile);
    app.add_option("--framed-split", o.splitMax, "Write in random pieces of 1..N bytes")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--framed-split-pause-us", o.splitPauseUs, "Pause between pieces (microseconds)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--framed-coalesce", o.coalesce, "Gather N reply frames into one write")
        ->check(CLI::PositiveNumber);
    app.add_option("--framed-delay-ms", o.delayMs, "Delay before each reply write")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--framed-close-mid-frame", o.closeMidFrameAfter,
                   "After N reply frames, write half of the next and close");
    app.add_flag("--framed-sink", o.sink, "Read and discard without looking for frames");
    app.add_flag("--framed-stop-reading", o.stopReading, "Never read, so the client's writes time out");
    app.add_flag("--framed-no-accept", o.noAccept, "Never accept; connects hang");
    app.add_option("--framed-seed", o.seed, "Seed of the random piece sizes");
}

// State of one accepted connection, shared by the list and its serving thread. writeMutex keeps a
// reply batch and raw bytes sent from another thread from mixing, and done is set as the thread's
// last step, so a join after it is short.
struct FramedServer::Conn {
    int fd = -1;
    std::mutex writeMutex;
    std::thread thread;
    std::atomic<bool> done{false};
    int repliesSent = 0;  // serving thread only
};

// options_ is declared before rng_, so the seed is in place when rng_ reads it. A seed of 0 is
// replaced by 1, so both give the same piece sizes.
FramedServer::FramedServer(FramedOptions options, FramedScript script)
    : options_(std::move(options)), script_(std::move(script)), rng_(options_.seed ? options_.seed : 1) {}

FramedServer::~FramedServer() {
    Stop();
}

void FramedServer::Start() {
    if (!options_.scriptFile.empty()) {
        engine::Result<std::string> text = engine::ReadWholeFile(options_.scriptFile);
        if (!text) throw std::runtime_error("cannot read framed script " + options_.scriptFile);
        FramedScript loaded = ParseFramedScript(text.value());
        // Greetings from the file come after those passed to the constructor, whereas a request
        // type in the file replaces the whole reply list the constructor gave for it.
        script_.greeting.insert(script_.greeting.end(), loaded.greeting.begin(), loaded.greeting.end());
        for (auto& [type, replies] : loaded.replies) script_.replies[type] = replies;
    }
    reading_ = !options_.stopReading;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string service = std::to_string(options_.port < 0 ? 0 : options_.port);
    int rc = getaddrinfo(options_.host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0)
        throw std::runtime_error("framed server: cannot resolve " + options_.host + ": " + gai_strerror(rc));
    int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        freeaddrinfo(res);
        throw std::runtime_error(std::string("framed server: socket: ") + std::strerror(errno));
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (options_.stopReading) {
        // Accepted sockets inherit it: the client's writes block early.
        int small = kStoppedReceiveBuffer;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0 || ::listen(fd, options_.noAccept ? 0 : 64) != 0) {
        // errno is saved first, because the cleanup calls may overwrite it before the message is
        // built.
        int err = errno;
        freeaddrinfo(res);
        ::close(fd);
        throw std::runtime_error("framed server: cannot listen on " + options_.host + ":" + service + ": " +
                                 std::strerror(err));
    }
    freeaddrinfo(res);
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    listenFd_ = fd;
    stop_ = false;
    if (options_.noAccept) {
        FillBacklog();
        return;
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Connects to our own listener until a connect stays pending: from then on
// the accept queue is full and new connects get no answer.
void FramedServer::FillBacklog() {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
    for (int i = 0; i < 16; ++i) {
        int c = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c < 0) return;
        fillers_.push_back(c);
        if (::connect(c, reinterpret_cast<sockaddr*>(&ss), len) == 0) continue;
        pollfd p{c, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 0) return;  // pending: the queue is full
    }
}

// The accept thread is joined before the list is taken, so no connection can be added afterwards.
// The sockets are all shut down before the first join, which wakes threads blocked in poll, recv
// or send. Joins run without mutex_, because a serving thread may need it to finish. A second call
// finds listenFd_ at -1 and returns.
void FramedServer::Stop() {
    if (listenFd_ < 0) return;
    stop_ = true;
    readingCv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard lock(mutex_);
        conns.swap(conns_);
    }
    for (auto& c : conns) ::shutdown(c->fd, SHUT_RDWR);
    for (auto& c : conns) {
        if (c->thread.joinable()) c->thread.join();
        ::close(c->fd);
    }
    for (int f : fillers_) ::close(f);
    fillers_.clear();
    ::close(listenFd_);
    listenFd_ = -1;
}

// Finished connections leave the list under the lock but are joined outside it. The descriptor is
// closed only after the join, so its number cannot be reused while the thread still works with it.
void FramedServer::ReapFinished() {
    std::vector<std::shared_ptr<Conn>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = conns_.begin(); it != conns_.end();) {
            if ((*it)->done) {
                finished.push_back(*it);
                it = conns_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        c->thread.join();
        ::close(c->fd);
    }
}

void FramedServer::AcceptLoop() {
    while (!stop_) {
        ReapFinished();
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        SetNoDelay(fd);
        auto c = std::make_shared<Conn>();
        c->fd = fd;
        ++accepted_;
        std::lock_guard lock(mutex_);
        conns_.push_back(c);
        c->thread = std::thread([this, c] {
            pthread_setname_np(pthread_self(), "framed-conn");
            Serve(c);
            ::shutdown(c->fd, SHUT_RDWR);
            c->done = true;
        });
    }
}

size_t FramedServer::OpenCount() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (auto& c : conns_) n += c->done ? 0 : 1;
    return n;
}

void FramedServer::SetReading(bool on) {
    readQuota_ = -1;
    reading_ = on;
    readingCv_.notify_all();
}

// The quota is stored before reading_ is set. The other way round, a paused connection could wake
// with the old value of -1 and read without limit.
void FramedServer::ReadFor(uint64_t bytes) {
    readQuota_ = static_cast<int64_t>(bytes);
    reading_ = true;
    readingCv_.notify_all();
}

bool FramedServer::Reading() const {
    return reading_ && readQuota_.load() != 0;
}

void FramedServer::SendRaw(const std::string& bytes) {
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard lock(mutex_);
        // The list is copied so that mutex_ is free during the writes: WriteAll takes it to draw
        // piece sizes, and locking it twice on one thread could deadlock.
        conns = conns_;
    }
    for (auto& c : conns)
        if (!c->done) WriteAll(*c, bytes);
}

// Leaves the descriptors open: a serving thread that is reading sees the end of the stream and
// finishes, and the accept loop then closes its descriptor.
void FramedServer::CloseConnections() {
    std::lock_guard lock(mutex_);
    for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
}

std::vector<FramedFrame> FramedServer::ReceivedFrames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::string FramedServer::ReceivedBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

bool FramedServer::WriteAll(Conn& c, std::string_view bytes) {
    // Held over all pieces, so two callers cannot interleave their bytes. mutex_ is taken inside
    // it; taking the two in the reverse order elsewhere could deadlock.
    std::lock_guard lock(c.writeMutex);
    while (!bytes.empty()) {
        size_t piece = bytes.size();
        if (options_.splitMax > 0) {
            std::lock_guard rl(mutex_);
            rng_ = rng_ * 1664525u + 1013904223u;
            // The low bits of such a generator repeat in short cycles, so the shift by 8 drops
            // them before the remainder is taken. With splitMax 4 the remainder is 0 to 3 and the
            // piece 1 to 4 bytes, limited to what is left.
            piece = std::min<size_t>(piece, 1 + (rng_ >> 8) % static_cast<uint32_t>(options_.splitMax));
        }
        ssize_t n = ::send(c.fd, bytes.data(), piece, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
        if (options_.splitMax > 0 && !bytes.empty() && options_.splitPauseUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(options_.splitPauseUs));
    }
    return true;
}

// A scripted rule takes precedence over echo, and a type with neither gets no answer. Frames are
// only queued here; Serve decides when they are written.
void FramedServer::Reply(Conn&, const FramedFrame& req, std::vector<std::string>& out) {
    auto it = script_.replies.find(req.type);
    if (it != script_.replies.end()) {
        for (const auto& r : it->second)
            out.push_back(EncodeFrame(r.type, r.echoPayload ? req.payload : r.payload));
    } else if (options_.echo) {
        out.push_back(EncodeFrame(req.type, req.payload));
    }
}

// Writes the gathered reply frames in one write; false when the connection
// is to end (the close-in-the-middle fault, or a failed write).
bool FramedServer::Flush(Conn& c, std::vector<std::string>& out) {
    if (out.empty()) return true;
    if (options_.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.delayMs));
    std::string batch;
    bool cut = false;
    for (const auto& f : out) {
        // Greeting frames count as well. With a setting of 2, two frames go out whole and a third
        // of 10 bytes is cut to 5; the false result then makes Serve return and its thread shut
        // the connection down.
        if (options_.closeMidFrameAfter >= 0 && c.repliesSent == options_.closeMidFrameAfter) {
            batch.append(f, 0, std::max<size_t>(1, f.size() / 2));
            cut = true;
            break;
        }
        batch += f;
        ++c.repliesSent;
    }
    out.clear();
    return WriteAll(c, batch) && !cut;
}

void FramedServer::Serve(const std::shared_ptr<Conn>& cp) {
    Conn& c = *cp;
    std::vector<std::string> out;
    for (const auto& g : script_.greeting) out.push_back(EncodeFrame(g.type, g.payload));
    if (!Flush(c, out)) return;
    std::string in;
    char buf[16384];
    while (!stop_) {
        if (!Reading()) {
            std::unique_lock lock(mutex_);
            // The setters notify without holding mutex_, so a wakeup can fall between the test and
            // the wait; the time limit makes up for it.
            readingCv_.wait_for(lock, std::chrono::milliseconds(kPollMs),
                                [this] { return Reading() || stop_; });
            continue;
        }
        pollfd p{c.fd, POLLIN, 0};
        // With replies gathered, the poll returns at once, so they wait only while more input is
        // ready. With coalesce 3 and two requests answered, the next empty poll sends both
        // replies.
        int ready = ::poll(&p, 1, out.empty() ? kPollMs : 0);
        if (ready == 0) {
            // Input is idle: what was gathered goes out now.
            if (!Flush(c, out)) return;
            continue;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        size_t want = sizeof buf;
        const int64_t quota = readQuota_.load();
        if (quota == 0) continue;
        // Caps the read at what is left: a quota of 100 with 60 bytes received leaves 40, the cap
        // of the next read.
        if (quota > 0) want = std::min(want, static_cast<size_t>(quota));
        ssize_t n = ::recv(c.fd, buf, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (quota > 0) {
            // A new quota set meanwhile stands as it was given.
            int64_t expected = quota;
            readQuota_.compare_exchange_strong(expected, quota - n);
        }
        bytesIn_ += static_cast<uint64_t>(n);
        if (options_.record) {
            std::lock_guard lock(mutex_);
            bytes_.append(buf, static_cast<size_t>(n));
        }
        if (options_.sink) continue;
        in.append(buf, static_cast<size_t>(n));
        size_t pos = 0;
        // One read may bring several frames or part of one. A size of 4 needs 10 bytes in all;
        // with 9 buffered the loop stops and the bytes stay in the buffer for the next read.
        while (in.size() - pos >= 6) {
            uint32_t size = ReadU32(in.data() + pos);
            if (size > kMaxRequest) return;
            if (in.size() - pos < 6 + static_cast<size_t>(size)) break;
            FramedFrame req;
            req.type = static_cast<uint16_t>(static_cast<unsigned char>(in[pos + 4]) |
                                             static_cast<unsigned char>(in[pos + 5]) << 8);
            req.payload = in.substr(pos + 6, size);
            pos += 6 + size;
            ++framesIn_;
            if (options_.record) {
                std::lock_guard lock(mutex_);
                frames_.push_back(req);
            }
            Reply(c, req, out);
            if (static_cast<int>(out.size()) >= options_.coalesce && !Flush(c, out)) return;
        }
        in.erase(0, pos);
    }
}

}  // namespace qeldev
