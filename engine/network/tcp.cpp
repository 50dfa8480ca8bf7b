/*
 * Implements TCP client sockets over asio, with address parsing, name lookup and error mapping.
 * One background thread runs the completions of connects and reads, while writes are made directly
 * on the descriptor by the calling thread. A client and the stream it hands out share one
 * SocketCore, so closing either ends both, and that core's two locks keep a close from pulling the
 * descriptor away under a running call. The expected order is create, connect, take the stream,
 * then read and write. Failures of errno, asio and the resolver are all turned into SocketError
 * kinds, carried by exceptions or, for asynchronous calls, derived from the error code passed on.
 */
#include "engine/network/tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#if defined(__SANITIZE_THREAD__) && !defined(__clang__)
// asio's fences are fine; GCC only notes that TSan does not model them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#include <asio.hpp>
#pragma GCC diagnostic pop
#else
#include <asio.hpp>
#endif
#include <cerrno>
#include <cstring>
#include <shared_mutex>
#include <thread>

namespace engine {

namespace {

// The runtime's I/O threads. Process-wide and never torn down: completions
// may still be queued by sockets that outlive static destruction.
class IoService {
  public:
    // The first caller creates the service and starts its thread; initialisation of a
    // function-local static is thread-safe, so concurrent first calls get the same one.
    static IoService& Shared() {
        static IoService* service = new IoService();
        return *service;
    }
    asio::io_context& context() { return io_; }

  private:
    // With a single thread, completion callbacks never overlap. The price is that a callback which
    // blocks holds up the completions of every other socket.
    static constexpr int kThreads = 1;
    // The work guard keeps run() from returning while no operation is pending; without it the
    // thread could end before the first connect was started. It is built from io_, so io_ must
    // stay declared before it.
    IoService() : guard_(asio::make_work_guard(io_)) {
        for (int i = 0; i < kThreads; ++i) {
            std::thread t([this] {
                // Linux allows 15 characters in a thread name; a longer one is refused, not
                // shortened.
                pthread_setname_np(pthread_self(), "qel-io");
                // An exception that escapes a completion callback leaves run() and then the thread
                // function, which terminates the process, so callbacks must catch their own.
                io_.run();
            });
            // Nothing ever joins this thread, and destroying a std::thread that is still joinable
            // would terminate the process.
            t.detach();
        }
    }
    asio::io_context io_{kThreads};
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
};

struct ErrnoKind {
    int err;
    SocketError kind;
};

// Several errno values may share one kind (EMFILE and ENFILE both give TooManyOpenSockets), so a
// kind can't be turned back into the errno it came from.
constexpr ErrnoKind kErrnoKinds[] = {
    {0, SocketError::Success},
    {ECANCELED, SocketError::OperationAborted},
    {EINTR, SocketError::Interrupted},
    {EACCES, SocketError::AccessDenied},
    {EPERM, SocketError::AccessDenied},
    {EFAULT, SocketError::Fault},
    {EINVAL, SocketError::InvalidArgument},
    {EMFILE, SocketError::TooManyOpenSockets},
    {ENFILE, SocketError::TooManyOpenSockets},
    {EAGAIN, SocketError::WouldBlock},
    {EINPROGRESS, SocketError::InProgress},
    {EALREADY, SocketError::AlreadyInProgress},
    {ENOTSOCK, SocketError::NotSocket},
    {EBADF, SocketError::NotSocket},
    {EMSGSIZE, SocketError::MessageSize},
    {EPROTOTYPE, SocketError::ProtocolType},
    {ENOPROTOOPT, SocketError::ProtocolOption},
    {EPROTONOSUPPORT, SocketError::ProtocolNotSupported},
    {EOPNOTSUPP, SocketError::OperationNotSupported},
    {EAFNOSUPPORT, SocketError::AddressFamilyNotSupported},
    {EADDRINUSE, SocketError::AddressAlreadyInUse},
    {EADDRNOTAVAIL, SocketError::AddressNotAvailable},
    {ENETDOWN, SocketError::NetworkDown},
    {ENETUNREACH, SocketError::NetworkUnreachable},
    {ENETRESET, SocketError::NetworkReset},
    {ECONNABORTED, SocketError::ConnectionAborted},
    {ECONNRESET, SocketError::ConnectionReset},
    {ENOBUFS, SocketError::NoBufferSpaceAvailable},
    {ENOMEM, SocketError::NoBufferSpaceAvailable},
    {EISCONN, SocketError::IsConnected},
    {ENOTCONN, SocketError::NotConnected},
    {EPIPE, SocketError::Shutdown},
    {ESHUTDOWN, SocketError::Shutdown},
    {ETIMEDOUT, SocketError::TimedOut},
    {ECONNREFUSED, SocketError::ConnectionRefused},
    {EHOSTDOWN, SocketError::HostDown},
    {EHOSTUNREACH, SocketError::HostUnreachable},
};

struct KindName {
    SocketError kind;
    const char* name;
};

// Printable names, including the resolver kinds at the end that no errno maps to. A kind missing
// here is printed with the generic name, so a new kind needs a row.
constexpr KindName kKindNames[] = {
    {SocketError::SocketError, "SocketError"},
    {SocketError::Success, "Success"},
    {SocketError::OperationAborted, "OperationAborted"},
    {SocketError::Interrupted, "Interrupted"},
    {SocketError::AccessDenied, "AccessDenied"},
    {SocketError::Fault, "Fault"},
    {SocketError::InvalidArgument, "InvalidArgument"},
    {SocketError::TooManyOpenSockets, "TooManyOpenSockets"},
    {SocketError::WouldBlock, "WouldBlock"},
    {SocketError::InProgress, "InProgress"},
    {SocketError::AlreadyInProgress, "AlreadyInProgress"},
    {SocketError::NotSocket, "NotSocket"},
    {SocketError::MessageSize, "MessageSize"},
    {SocketError::ProtocolType, "ProtocolType"},
    {SocketError::ProtocolOption, "ProtocolOption"},
    {SocketError::ProtocolNotSupported, "ProtocolNotSupported"},
    {SocketError::OperationNotSupported, "OperationNotSupported"},
    {SocketError::AddressFamilyNotSupported, "AddressFamilyNotSupported"},
    {SocketError::AddressAlreadyInUse, "AddressAlreadyInUse"},
    {SocketError::AddressNotAvailable, "AddressNotAvailable"},
    {SocketError::NetworkDown, "NetworkDown"},
    {SocketError::NetworkUnreachable, "NetworkUnreachable"},
    {SocketError::NetworkReset, "NetworkReset"},
    {SocketError::ConnectionAborted, "ConnectionAborted"},
    {SocketError::ConnectionReset, "ConnectionReset"},
    {SocketError::NoBufferSpaceAvailable, "NoBufferSpaceAvailable"},
    {SocketError::IsConnected, "IsConnected"},
    {SocketError::NotConnected, "NotConnected"},
    {SocketError::Shutdown, "Shutdown"},
    {SocketError::TimedOut, "TimedOut"},
    {SocketError::ConnectionRefused, "ConnectionRefused"},
    {SocketError::HostDown, "HostDown"},
    {SocketError::HostUnreachable, "HostUnreachable"},
    {SocketError::HostNotFound, "HostNotFound"},
    {SocketError::TryAgain, "TryAgain"},
    {SocketError::NoRecovery, "NoRecovery"},
    {SocketError::NoData, "NoData"},
};

// Translates a getaddrinfo result. EAI_SYSTEM means the real cause is in errno, which the caller
// must pass as it was right after the lookup, since later calls may overwrite it. Codes without a
// case keep the generic kind but still carry the resolver's own text.
SocketException FromResolverError(int gai, int savedErrno) {
    if (gai == EAI_SYSTEM) return SocketException::FromErrno(savedErrno);
    SocketError kind = SocketError::SocketError;
    switch (gai) {
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            kind = SocketError::HostNotFound;
            break;
        case EAI_AGAIN:
            kind = SocketError::TryAgain;
            break;
        case EAI_FAIL:
            kind = SocketError::NoRecovery;
            break;
        case EAI_FAMILY:
            kind = SocketError::AddressFamilyNotSupported;
            break;
        case EAI_MEMORY:
            kind = SocketError::NoBufferSpaceAvailable;
            break;
        default:
            break;
    }
    return SocketException(kind, gai_strerror(gai));
}

// For IPv6 the whole byte array is copied, so it must hold exactly the 16 bytes of the asio type;
// for IPv4 only the first 4 count. The scope id has to travel along, as a link-local address can't
// be reached without knowing its interface.
asio::ip::address ToAsio(const IPAddress& a) {
    if (a.family() == AddressFamily::InterNetworkV6) {
        asio::ip::address_v6::bytes_type b;
        std::copy(a.bytes().begin(), a.bytes().end(), b.begin());
        return asio::ip::address_v6(b, a.scopeId());
    }
    asio::ip::address_v4::bytes_type b;
    std::copy_n(a.bytes().begin(), 4, b.begin());
    return asio::ip::address_v4(b);
}

}  // namespace

const char* SocketErrorName(SocketError e) {
    for (const auto& k : kKindNames)
        if (k.kind == e) return k.name;
    return "SocketError";
}

// An errno that isn't in the table gives the generic kind; the number itself is not kept, only the
// text that FromErrno adds beside it.
SocketError SocketErrorFromErrno(int err) {
    for (const auto& k : kErrnoKinds)
        if (k.err == err) return k.kind;
    return SocketError::SocketError;
}

SocketException SocketException::FromErrno(int err) {
    return SocketException(SocketErrorFromErrno(err), std::strerror(err));
}

// Error values only have meaning within their category, so the category decides how the number is
// read: system and generic values are errnos and go through the errno table. For example,
// ECONNREFUSED from a connect becomes ConnectionRefused. End of stream is reported as
// ConnectionReset here, but BeginRead clears it before its callback sees it.
SocketException SocketException::FromErrorCode(const std::error_code& ec) {
    if (ec == asio::error::operation_aborted)
        return SocketException(SocketError::OperationAborted, ec.message());
    if (ec.category() == asio::error::get_system_category() || ec.category() == std::system_category() ||
        ec.category() == std::generic_category())
        return SocketException(SocketErrorFromErrno(ec.value()), ec.message());
    if (ec == asio::error::eof) return SocketException(SocketError::ConnectionReset, ec.message());
    if (ec.category() == asio::error::get_netdb_category()) return FromResolverError(ec.value(), 0);
    return SocketException(SocketError::SocketError, ec.message());
}

// ---- addresses ---------------------------------------------------------------

IPAddress IPAddress::FromBytes(AddressFamily family, const uint8_t* bytes, uint32_t scopeId) {
    // Expects bytes in network order, 16 for IPv6 and 4 otherwise. A scope id given with an IPv4
    // address is dropped.
    IPAddress a;
    a.family_ = family;
    std::copy_n(bytes, family == AddressFamily::InterNetworkV6 ? 16 : 4, a.bytes_.begin());
    a.scopeId_ = family == AddressFamily::InterNetworkV6 ? scopeId : 0;
    return a;
}

// Accepts numeric addresses only and never asks the resolver. inet_pton wants all four decimal
// parts of an IPv4 address, so "127.1" is refused, and it takes no "%scope" suffix; parsed IPv6
// addresses have scope 0.
IPAddress IPAddress::Parse(const std::string& text) {
    uint8_t buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1) return FromBytes(AddressFamily::InterNetwork, buf);
    if (inet_pton(AF_INET6, text.c_str(), buf) == 1) return FromBytes(AddressFamily::InterNetworkV6, buf);
    throw SocketException(SocketError::InvalidArgument, "An invalid IP address was specified.");
}

// Adds a nonzero scope as a number, not as an interface name: fe80::1 with scope 2 becomes
// "fe80::1%2".
std::string IPAddress::ToString() const {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(family_ == AddressFamily::InterNetworkV6 ? AF_INET6 : AF_INET, bytes_.data(), buf, sizeof buf);
    std::string s = buf;
    if (family_ == AddressFamily::InterNetworkV6 && scopeId_ != 0) s += "%" + std::to_string(scopeId_);
    return s;
}

// Blocks the calling thread for as long as the resolver takes.
std::vector<IPAddress> Dns::GetHostAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would return each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    // No AI_ADDRCONFIG: it hides loopback-only IPv6, and every address the
    // resolver knows is wanted, in its order.
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    // errno is read straight after the lookup, before another call can change it. Nothing has to
    // be freed on this path, as a failed lookup yields no list.
    if (rc != 0) throw FromResolverError(rc, errno);
    std::vector<IPAddress> out;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        IPAddress a;
        if (ai->ai_family == AF_INET) {
            auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            a = IPAddress::FromBytes(AddressFamily::InterNetwork,
                                     reinterpret_cast<const uint8_t*>(&sin->sin_addr));
        } else if (ai->ai_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            a = IPAddress::FromBytes(AddressFamily::InterNetworkV6, sin6->sin6_addr.s6_addr,
                                     sin6->sin6_scope_id);
        } else {
            continue;
        }
        // Keeps the first occurrence of an address, so the resolver's order of preference
        // survives.
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
    freeaddrinfo(list);
    return out;
}

// ---- the shared socket ---------------------------------------------------------

namespace detail {

// State shared by a client, its stream and the completions still in flight, each of which holds a
// reference, so the core outlives whichever of them goes first.
struct SocketCore {
    explicit SocketCore(asio::io_context& io) : io(io), sock(io) {}

    // Every call on `sock` is made under `mutex` (asio sockets are not safe
    // for concurrent calls). Writes use the descriptor directly under a
    // shared hold of `gate`, which Close takes exclusively before the
    // descriptor is released, so a write never touches a reused number.
    asio::io_context& io;
    std::mutex mutex;
    std::shared_mutex gate;
    asio::ip::tcp::socket sock;
    // Set once in Create, before the core is shared, and left unchanged by Close. That lets Write
    // read it without `mutex`, but the number is only valid while the gate is held and `open` was
    // seen true.
    int fd = -1;
    std::atomic<bool> open{true};
    std::atomic<bool> connected{false};

    // Read-ahead: one receive takes what the kernel holds, and the small
    // reads of a frame's fields are served from it (under `mutex`).
    static constexpr size_t kReadAhead = 16384;
    std::unique_ptr<uint8_t[]> ahead;
    size_t aheadPos = 0, aheadEnd = 0;

    // Closes in two steps. Shutdown comes first, without the gate, because a writer waiting in
    // poll holds the gate and would otherwise keep Close waiting until its time-out, or forever
    // without one. Only when the writers have left is the descriptor released. The exchange lets
    // one caller do the work; a second call returns at once, possibly before the first has
    // finished.
    void Close() {
        {
            std::lock_guard lock(mutex);
            if (!open.exchange(false)) return;
            connected = false;
            // Wakes a write blocked in poll and makes the pending read end.
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
        // Where both locks are needed the gate is taken before `mutex`; taking them the other way
        // round elsewhere could deadlock.
        std::unique_lock writers(gate);
        std::lock_guard lock(mutex);
        std::error_code ec;
        sock.close(ec);
    }
};

}  // namespace detail

// ---- connect ---------------------------------------------------------------

bool ConnectResult::WaitOne(std::chrono::milliseconds timeout) {
    // Returns true when the attempt ended in time, whether it succeeded or failed; EndConnect
    // tells which. On time-out the result becomes Abandoned for good: with a wait of 100 ms and a
    // connect that ends after 150 ms, Complete returns false and the callback never runs. The
    // connect itself is not cancelled, so a caller that gives up should close the client. Waiting
    // on the I/O thread can't work, since that thread is the one that completes the result.
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [this] { return state_ != State::Pending; });
    if (state_ == State::Pending) state_ = State::Abandoned;
    return state_ == State::Completed;
}

bool ConnectResult::IsCompleted() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Completed;
}

// Settles the race with WaitOne under the lock: whichever leaves Pending first wins. False tells
// the caller to skip the callback.
bool ConnectResult::Complete(const std::error_code& ec) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Pending) return false;
        state_ = State::Completed;
        error_ = ec;
    }
    cv_.notify_all();
    return true;
}

// Opens the socket at once, so that buffer sizes can be set before connecting. This also fixes the
// address family: BeginConnect needs an address of the same one.
std::shared_ptr<TcpClient> TcpClient::Create(AddressFamily family) {
    auto core = std::make_shared<detail::SocketCore>(IoService::Shared().context());
    std::error_code ec;
    core->sock.open(family == AddressFamily::InterNetworkV6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), ec);
    if (ec) throw SocketException::FromErrorCode(ec);
    core->fd = core->sock.native_handle();
    return std::shared_ptr<TcpClient>(new TcpClient(std::move(core)));
}

// Closes the socket even if someone still holds the stream, so the client must be kept alive for
// as long as the stream is in use.
TcpClient::~TcpClient() {
    Close();
}

// Throws when the option can't be set; on a closed client asio reports EBADF, which maps to
// NotSocket.
void TcpClient::SetReceiveBufferSize(int bytes) {
    std::lock_guard lock(core_->mutex);
    std::error_code ec;
    core_->sock.set_option(asio::socket_base::receive_buffer_size(bytes), ec);
    if (ec) throw SocketException::FromErrorCode(ec);
}

void TcpClient::SetSendBufferSize(int bytes) {
    std::lock_guard lock(core_->mutex);
    std::error_code ec;
    core_->sock.set_option(asio::socket_base::send_buffer_size(bytes), ec);
    if (ec) throw SocketException::FromErrorCode(ec);
}

std::shared_ptr<ConnectResult> TcpClient::BeginConnect(const IPAddress& address, int port,
                                                       ConnectCallback callback) {
    // A bad port is the one error thrown here; connect failures arrive through the result.
    if (port < 0 || port > 65535) throw std::out_of_range("port");
    auto result = std::make_shared<ConnectResult>();
    auto core = core_;
    // Runs on the I/O thread. `connected` is set before the result completes, so a woken waiter
    // already sees Connected() as true. Testing `open` under the mutex keeps a late success from
    // marking a closed core as connected.
    auto done = [core, result, callback = std::move(callback)](const std::error_code& ec) {
        {
            std::lock_guard lock(core->mutex);
            if (!ec && core->open) core->connected = true;
        }
        if (result->Complete(ec) && callback) callback(result);
    };
    std::lock_guard lock(core->mutex);
    if (!core->open) {
        // Posted, not called directly: `done` locks the core's mutex, which this thread already
        // holds.
        asio::post(core->io, [done] { done(asio::error::operation_aborted); });
        return result;
    }
    asio::ip::tcp::endpoint ep(ToAsio(address), static_cast<unsigned short>(port));
    core->sock.async_connect(ep, std::move(done));
    return result;
}

// Call it after the result has completed; while the attempt is pending there is no error stored
// yet, so nothing would be thrown for it. The second check catches a client closed after its
// connect succeeded.
void TcpClient::EndConnect(const ConnectResult& result) {
    std::error_code ec;
    {
        std::lock_guard lock(result.mutex_);
        ec = result.error_;
    }
    if (ec) throw SocketException::FromErrorCode(ec);
    if (!core_->open) throw SocketException(SocketError::OperationAborted, "Operation aborted");
}

bool TcpClient::Connected() const {
    return core_->open && core_->connected;
}

bool TcpClient::HasSocket() const {
    return core_->open;
}

// Every call returns the same stream, created on first use with the send time-out set at that
// moment. The lock keeps two first callers from creating two streams, which would both work on the
// same core.
std::shared_ptr<NetworkStream> TcpClient::GetStream() {
    if (!Connected())
        throw SocketException(SocketError::NotConnected,
                              "The operation is not allowed on non-connected sockets.");
    std::lock_guard lock(streamMutex_);
    if (!stream_) stream_.reset(new NetworkStream(core_, sendTimeout_.load()));
    return stream_;
}

void TcpClient::Close() {
    core_->Close();
}

// ---- stream ---------------------------------------------------------------

bool NetworkStream::CanRead() const {
    return core_->open;
}

bool NetworkStream::CanWrite() const {
    return core_->open;
}

// Closes the whole connection, the owning client included, not just this view of it.
void NetworkStream::Dispose() {
    core_->Close();
}

// Reads up to `count` bytes; the callback may get fewer, and 0 bytes without an error means the
// stream has ended. The callback always runs on the I/O thread, never inside this call, and
// without the mutex held, so it may start the next read itself. `buffer` must stay valid until
// then. Only one read may be pending at a time, since reads share the read-ahead buffer.
void NetworkStream::BeginRead(uint8_t* buffer, size_t count, ReadCallback callback) {
    auto core = core_;
    std::lock_guard lock(core->mutex);
    if (!core->open) {
        asio::post(core->io,
                   [callback = std::move(callback)] { callback(asio::error::operation_aborted, 0); });
        return;
    }
    // Bytes read ahead must go out before the socket is asked again, or the stream would be
    // delivered out of order. A read is satisfied by what is left, even if that is less than
    // `count`.
    if (core->aheadPos < core->aheadEnd) {
        size_t n = std::min(count, core->aheadEnd - core->aheadPos);
        std::memcpy(buffer, core->ahead.get() + core->aheadPos, n);
        core->aheadPos += n;
        asio::post(core->io, [callback = std::move(callback), n] { callback(std::error_code(), n); });
        return;
    }
    auto finish = [core](std::error_code& ec) {
        // The peer's orderly close reads as 0 bytes.
        if (ec == asio::error::eof) ec.clear();
        // An aborted read says nothing about the peer, so it leaves the flag alone; other errors
        // mean the connection is gone.
        if (ec && ec != asio::error::operation_aborted) core->connected = false;
    };
    if (count >= detail::SocketCore::kReadAhead) {
        // Large payloads go straight into the caller's buffer.
        core->sock.async_read_some(asio::buffer(buffer, count),
                                   [finish, callback = std::move(callback)](std::error_code ec, size_t n) {
                                       finish(ec);
                                       callback(ec, n);
                                   });
        return;
    }
    // Allocated on the first small read, so a connection that doesn't need it doesn't pay for it.
    if (!core->ahead) core->ahead.reset(new uint8_t[detail::SocketCore::kReadAhead]);
    // Marks the buffer empty while the receive may be writing into it, so ReadBuffered returns 0
    // meanwhile.
    core->aheadPos = core->aheadEnd = 0;
    core->sock.async_read_some(
        asio::buffer(core->ahead.get(), detail::SocketCore::kReadAhead),
        [core, finish, buffer, count, callback = std::move(callback)](std::error_code ec, size_t got) {
            finish(ec);
            size_t n = 0;
            if (!ec && got > 0) {
                std::lock_guard lock(core->mutex);
                n = std::min(count, got);
                // Hands over the requested part and keeps the rest. If 4 bytes were asked for and
                // 100 arrived, the position becomes 4 and the end 100, and the next 96 bytes need
                // no system call.
                std::memcpy(buffer, core->ahead.get(), n);
                core->aheadPos = n;
                core->aheadEnd = got;
            }
            callback(ec, n);
        });
}

// Takes bytes that were already read ahead, without waiting or touching the socket. A result of 0
// only means that nothing is buffered, not that the stream has ended.
size_t NetworkStream::ReadBuffered(uint8_t* buffer, size_t count) {
    auto core = core_;
    std::lock_guard lock(core->mutex);
    if (!core->open || core->aheadPos >= core->aheadEnd) return 0;
    size_t n = std::min(count, core->aheadEnd - core->aheadPos);
    std::memcpy(buffer, core->ahead.get() + core->aheadPos, n);
    core->aheadPos += n;
    return n;
}

// Blocks until all bytes are handed to the kernel, or throws. `written` is updated as bytes go
// out, so after an exception it tells how much was accepted. The gate is held shared and doesn't
// order writers: callers on several threads must take turns, or their bytes may interleave.
void NetworkStream::Write(const uint8_t* data, size_t count, size_t* written) {
    using clock = std::chrono::steady_clock;
    size_t sink = 0;
    size_t& done = written ? *written : sink;
    done = 0;
    std::shared_lock writer(core_->gate);
    if (!core_->open) throw ObjectDisposedException("NetworkStream");
    // The time-out bounds each wait for the peer to take more bytes, so a
    // large frame to a slow but live peer is not cut off.
    const int32_t timeoutMs = writeTimeout_.load();
    auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    while (count > 0) {
        // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE that could end
        // the process. MSG_DONTWAIT keeps the call from blocking, so that all waiting happens in
        // poll under the deadline.
        ssize_t n = ::send(core_->fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            done += static_cast<size_t>(n);
            deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
            continue;
        }
        int err = n < 0 ? errno : EPIPE;
        if (err == EINTR) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            // A time-out of 0 or less leaves -1, which makes poll wait without limit; Close can
            // still end that wait through its shutdown.
            int waitMs = -1;
            if (timeoutMs > 0) {
                // Rounded up, so that 0.4 ms left becomes a wait of 1 ms; rounding down would give
                // 0 and report a time-out too early.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
                if (left <= 0) {
                    throw IOException(
                        "Unable to write data to the transport connection: Connection timed out.",
                        SocketError::TimedOut);
                }
                waitMs = static_cast<int>(left);
            }
            pollfd p{core_->fd, POLLOUT, 0};
            // The result of poll isn't needed beyond failure: the loop tries to send again, which
            // reports any socket error, and an expired wait is caught by the deadline check.
            if (::poll(&p, 1, waitMs) < 0 && errno != EINTR)
                throw IOException(std::string("Unable to write data to the transport connection: ") +
                                  std::strerror(errno));
            continue;
        }
        core_->connected = false;
        throw IOException(
            std::string("Unable to write data to the transport connection: ") + std::strerror(err),
            SocketErrorFromErrno(err));
    }
}

}  // namespace engine
