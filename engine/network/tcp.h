// TCP client of the runtime: host name resolution, asynchronous connect and
// read completed on the runtime's I/O threads, and a blocking write bounded
// by a write time-out.
//
// A TcpClient and the NetworkStream taken from it share one socket. Every
// member may be called from any thread; completions run on an I/O thread and
// never inside the call that started them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace engine {

enum class AddressFamily { InterNetwork, InterNetworkV6 };

// Kinds of socket failure with their portable numbers; both reach scripts in
// error texts, so they must not change.
enum class SocketError : int32_t {
    SocketError = -1,
    Success = 0,
    OperationAborted = 995,
    Interrupted = 10004,
    AccessDenied = 10013,
    Fault = 10014,
    InvalidArgument = 10022,
    TooManyOpenSockets = 10024,
    WouldBlock = 10035,
    InProgress = 10036,
    AlreadyInProgress = 10037,
    NotSocket = 10038,
    MessageSize = 10040,
    ProtocolType = 10041,
    ProtocolOption = 10042,
    ProtocolNotSupported = 10043,
    OperationNotSupported = 10045,
    AddressFamilyNotSupported = 10047,
    AddressAlreadyInUse = 10048,
    AddressNotAvailable = 10049,
    NetworkDown = 10050,
    NetworkUnreachable = 10051,
    NetworkReset = 10052,
    ConnectionAborted = 10053,
    ConnectionReset = 10054,
    NoBufferSpaceAvailable = 10055,
    IsConnected = 10056,
    NotConnected = 10057,
    Shutdown = 10058,
    TimedOut = 10060,
    ConnectionRefused = 10061,
    HostDown = 10064,
    HostUnreachable = 10065,
    HostNotFound = 11001,
    TryAgain = 11002,
    NoRecovery = 11003,
    NoData = 11004,
};

const char* SocketErrorName(SocketError e);
// Kind of an errno value (0 gives Success).
SocketError SocketErrorFromErrno(int err);

// A failure of the socket layer: its kind and the system's description.
class SocketException : public std::runtime_error {
  public:
    SocketException(SocketError kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    static SocketException FromErrno(int err);
    static SocketException FromErrorCode(const std::error_code& ec);

    SocketError SocketErrorCode() const { return kind_; }
    int32_t ErrorCode() const { return static_cast<int32_t>(kind_); }

  private:
    SocketError kind_;
};

// A failed transfer on a stream (a write time-out among them).
class IOException : public std::runtime_error {
  public:
    IOException(const std::string& message, SocketError kind = SocketError::SocketError)
        : std::runtime_error(message), kind_(kind) {}
    SocketError SocketErrorCode() const { return kind_; }

  private:
    SocketError kind_;
};

// Use of a stream or client after it was closed.
class ObjectDisposedException : public std::runtime_error {
  public:
    explicit ObjectDisposedException(const std::string& objectName)
        : std::runtime_error("Cannot access a disposed object.\nObject name: '" + objectName + "'."),
          objectName_(objectName) {}
    const std::string& ObjectName() const { return objectName_; }

  private:
    std::string objectName_;
};

class IPAddress {
  public:
    IPAddress() = default;
    // Parses a literal IPv4 or IPv6 address; throws SocketException when it is not one.
    static IPAddress Parse(const std::string& text);
    static IPAddress FromBytes(AddressFamily family, const uint8_t* bytes, uint32_t scopeId = 0);

    AddressFamily family() const { return family_; }
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }  // IPv4 uses the first 4
    uint32_t scopeId() const { return scopeId_; }
    std::string ToString() const;
    friend bool operator==(const IPAddress&, const IPAddress&) = default;

  private:
    AddressFamily family_ = AddressFamily::InterNetwork;
    std::array<uint8_t, 16> bytes_{};
    uint32_t scopeId_ = 0;
};

struct Dns {
    // Every address of the host in resolver order (a literal gives itself).
    // Throws SocketException when the name cannot be resolved.
    static std::vector<IPAddress> GetHostAddresses(const std::string& host);
};

namespace detail {
struct SocketCore;
}

// Completion handle of an asynchronous connect.
class ConnectResult {
  public:
    // Waits for the completion. When the time-out passes first, the connect
    // is abandoned: a completion arriving later no longer runs its callback.
    bool WaitOne(std::chrono::milliseconds timeout);
    bool IsCompleted() const;

  private:
    friend class TcpClient;
    enum class State { Pending, Completed, Abandoned };
    bool Complete(const std::error_code& ec);  // false when abandoned
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    State state_ = State::Pending;
    std::error_code error_;
};

class NetworkStream {
  public:
    using ReadCallback = std::function<void(const std::error_code& ec, size_t bytes)>;

    bool CanRead() const;
    bool CanWrite() const;
    // Milliseconds a write may wait without the peer taking any byte; 0 or
    // less waits without bound.
    void SetWriteTimeout(int32_t ms) { writeTimeout_.store(ms); }
    int32_t WriteTimeout() const { return writeTimeout_.load(); }

    // Starts one read of at most `count` bytes into `buffer`; the buffer
    // must stay valid until the callback ran. A read on a closed stream
    // completes with operation_aborted; the peer's close completes with 0
    // bytes.
    void BeginRead(uint8_t* buffer, size_t count, ReadCallback callback);
    // Copies up to `count` bytes that an earlier read already took from the
    // socket into `buffer`, at once; 0 when none are waiting (or the stream is
    // closed). A reader that has just been called back tries this before
    // BeginRead, so a burst of small frames costs one receive, not one per field.
    size_t ReadBuffered(uint8_t* buffer, size_t count);
    // Writes all bytes or throws IOException (time-out, reset, closed);
    // `written`, when given, tells how many went out, also on failure.
    void Write(const uint8_t* data, size_t count, size_t* written = nullptr);
    // Closes the shared socket.
    void Dispose();

  private:
    friend class TcpClient;
    explicit NetworkStream(std::shared_ptr<detail::SocketCore> core, int32_t writeTimeout)
        : core_(std::move(core)), writeTimeout_(writeTimeout) {}
    std::shared_ptr<detail::SocketCore> core_;
    std::atomic<int32_t> writeTimeout_;
};

class TcpClient {
  public:
    using ConnectCallback = std::function<void(const std::shared_ptr<ConnectResult>&)>;

    // Opens a socket of the family; throws SocketException.
    static std::shared_ptr<TcpClient> Create(AddressFamily family);
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void SetReceiveBufferSize(int bytes);
    void SetSendBufferSize(int bytes);
    void SetSendTimeout(int32_t ms) { sendTimeout_.store(ms); }
    int32_t SendTimeout() const { return sendTimeout_.load(); }

    // Starts connecting; `callback` runs on an I/O thread when the attempt
    // ends (also when it was aborted by Close), unless the result was
    // abandoned by a timed-out WaitOne.
    std::shared_ptr<ConnectResult> BeginConnect(const IPAddress& address, int port, ConnectCallback callback);
    // Throws SocketException when the connect failed.
    void EndConnect(const ConnectResult& result);

    // True after a successful connect until the socket is closed or failed.
    bool Connected() const;
    // False once the client was closed.
    bool HasSocket() const;
    // The stream over the connected socket; throws when not connected.
    std::shared_ptr<NetworkStream> GetStream();
    void Close();

  private:
    explicit TcpClient(std::shared_ptr<detail::SocketCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::SocketCore> core_;
    std::atomic<int32_t> sendTimeout_{0};
    std::mutex streamMutex_;
    std::shared_ptr<NetworkStream> stream_;
};

}  // namespace engine
