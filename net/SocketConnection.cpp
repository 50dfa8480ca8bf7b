#include "net/SocketConnection.h"

#include <pthread.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/console.h"
#include "engine/sync.h"
#include "support/QELLog.h"
#include "support/StringFormat.h"

ENGINE_DEFINE_TYPE(SocketConnection, engine::MonoBehaviour)

namespace {

constexpr const char* kTag = "SocketConnection";
constexpr size_t kHeaderSize = 6;
constexpr auto kIdlePoll = std::chrono::seconds(1);
constexpr size_t kMaxBatch = 64;

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::string StackTrace() {
    return engine::Console::CaptureStackTrace(1);
}

std::string FullText(const engine::SocketException& e) {
    return qel::FormatWith("SocketException ({0}): {1}\n{2}", e.ErrorCode(), e.what(), StackTrace());
}

std::string FullText(const std::exception& e) {
    return std::string(e.what()) + "\n" + StackTrace();
}

HSEvent MakeEvent(HSEventType type) {
    HSEvent ev;
    ev.Type = type;
    return ev;
}

HSEvent MakeError(std::string text) {
    HSEvent ev = MakeEvent(HSEventType::Error);
    ev.ErrorText = std::move(text);
    return ev;
}

}  // namespace

// The state shared by the component and its threads.
struct SocketConnection::Core : std::enable_shared_from_this<SocketConnection::Core> {
    // Receive state of one connection. Each connection gets its own, so a
    // late completion of a closed connection never disturbs the next one.
    struct Receiver {
        explicit Receiver(std::shared_ptr<engine::NetworkStream> s) : stream(std::move(s)) {
            Expect(_sizeBuffer, 4);
        }
        void Expect(uint8_t* buf, size_t len) {
            buffer = buf;
            length = len;
            _readBuffOffset = 0;
        }

        std::shared_ptr<engine::NetworkStream> stream;
        uint8_t _sizeBuffer[4] = {};
        uint8_t _typeBuffer[2] = {};
        int32_t _readBuffOffset = 0;
        HSMessage _currentMessage;
        HSMessageState _messageState = HSMessageState::Size;
        uint8_t* buffer = nullptr;  // the buffer being filled
        size_t length = 0;
    };

    // _client and _stream are replaced by the connect and I/O threads and
    // the main thread; this lock guards only the references.
    mutable std::mutex _refsLock;
    std::shared_ptr<engine::TcpClient> _client;
    std::shared_ptr<engine::NetworkStream> _stream;

    engine::AutoResetEvent _sendEvent;
    engine::AutoResetEvent _msgEvent;
    std::atomic<bool> _pauseSending{false};

    std::mutex _msgQueueLock;
    std::deque<HSEvent> _msgQueue;
    std::mutex _sendQueueLock;
    std::deque<std::shared_ptr<SendData>> _sendQueue;
    // The head message whose frame a failed write cut short, the stream it
    // went to and how many of its bytes went out (under _sendQueueLock). The
    // peer already holds those bytes, so only the rest may follow them.
    std::shared_ptr<SendData> _cutMessage;
    std::weak_ptr<engine::NetworkStream> _cutStream;
    size_t _cutWritten = 0;
    std::mutex _queueLock;
    std::deque<HSEvent> _queue;
    // Events in _queue, so that an idle frame does not take the lock the
    // process thread is about to need.
    std::atomic<size_t> _queueCount{0};

    std::vector<uint8_t> SendBuffer;  // send thread only (created before it starts)

    std::atomic<int32_t> _sendTimeOut{0};
    std::atomic<int32_t> ConnectionTimeout{0};
    std::atomic<int32_t> MessagesSent{0};
    std::atomic<int32_t> MessagesReceived{0};
    std::atomic<bool> IsDisposed{false};
    bool isInitialize = false;  // main thread

    std::pair<std::shared_ptr<engine::TcpClient>, std::shared_ptr<engine::NetworkStream>> Refs() const {
        std::lock_guard lock(_refsLock);
        return {_client, _stream};
    }
    bool IsCurrent(const std::shared_ptr<engine::NetworkStream>& stream) const {
        std::lock_guard lock(_refsLock);
        return stream && _stream == stream;
    }
    bool HasConnectedClient() const {
        auto client = Refs().first;
        return client && client->Connected();
    }

    void DispatchEvent(HSEvent ev) {
        {
            std::lock_guard lock(_msgQueueLock);
            _msgQueue.push_back(std::move(ev));
        }
        _msgEvent.Set();
    }

    void DispatchSocketError(const engine::SocketException& e) {
        DispatchEvent(MakeError(qel::FormatWith("+{0};{1};{2}", engine::SocketErrorName(e.SocketErrorCode()),
                                                e.ErrorCode(), e.what())));
    }

    static void CloseTaken(std::shared_ptr<engine::NetworkStream> stream,
                           std::shared_ptr<engine::TcpClient> client) {
        if (stream) {
            QELLog::Info(kTag, "stream dispose");
            stream->Dispose();
        }
        if (client) {
            QELLog::Info(kTag, "_client dispose");
            client->Close();
        }
    }

    void Disconnect() {
        std::shared_ptr<engine::NetworkStream> stream;
        std::shared_ptr<engine::TcpClient> client;
        {
            std::lock_guard lock(_refsLock);
            stream = std::move(_stream);
            client = std::move(_client);
        }
        CloseTaken(std::move(stream), std::move(client));
    }

    void ClearCut() {
        _cutMessage.reset();
        _cutStream.reset();
        _cutWritten = 0;
    }

    // A frame that was cut and will not be finished leaves the server in the
    // middle of it: whatever followed would be misread as the rest of that
    // frame. The connection is closed instead, and the scripts learn why.
    void BreakCutStream(const std::shared_ptr<engine::NetworkStream>& stream, const char* where,
                        size_t written, size_t length) {
        if (!IsCurrent(stream)) return;
        std::string text = qel::FormatWith(
            "SocketConnection.{0}: the current message was cancelled after {1} of its {2} bytes went out; "
            "the connection is closed so that the server does not misread what follows",
            where, written, length);
        QELLog::Warning(kTag, text);
        DispatchEvent(MakeError(std::move(text)));
        DropConnection(stream);
    }

    // Drops the head message. One whose frame was cut part-way cannot be
    // taken back from the server, so dropping it closes the connection.
    void CancelHead() {
        std::shared_ptr<engine::NetworkStream> cutStream;
        size_t written = 0, length = 0;
        {
            std::lock_guard lock(_sendQueueLock);
            if (_sendQueue.empty()) return;
            const auto& head = _sendQueue.front();
            if (head == _cutMessage && _cutWritten > 0) {
                cutStream = _cutStream.lock();  // none: that connection is closed already
                written = _cutWritten;
                length = FrameLength(*head);
            }
            if (head == _cutMessage) ClearCut();
            _sendQueue.pop_front();
        }
        if (cutStream) BreakCutStream(cutStream, "CancelCurrentSend", written, length);
    }

    // Closes the connection only if `stream` is still the current one (an
    // I/O thread must not close a newer connection).
    void DropConnection(const std::shared_ptr<engine::NetworkStream>& stream) {
        std::shared_ptr<engine::NetworkStream> s;
        std::shared_ptr<engine::TcpClient> c;
        {
            std::lock_guard lock(_refsLock);
            if (!stream || _stream != stream) return;
            s = std::move(_stream);
            c = std::move(_client);
        }
        CloseTaken(std::move(s), std::move(c));
    }

    void Shutdown() {
        if (IsDisposed.exchange(true)) return;
        _sendEvent.Set();
        Disconnect();
        _msgEvent.Set();
    }

    // ---- connect -------------------------------------------------------------

    void ConnectThread(const std::string& host, int32_t port) {
        try {
            Disconnect();
            _pauseSending.store(false, std::memory_order_seq_cst);
            std::vector<engine::IPAddress> addresses = engine::Dns::GetHostAddresses(host);
            for (const auto& a : addresses) QELLog::Debug(kTag, a.ToString());
            if (addresses.empty()) throw std::runtime_error("No address is associated with the host name");
            const engine::IPAddress& address = addresses.front();
            std::shared_ptr<engine::TcpClient> client;
            if (address.family() == engine::AddressFamily::InterNetworkV6) {
                QELLog::Debug(kTag, "Connect InterNetworkV6");
                client = engine::TcpClient::Create(engine::AddressFamily::InterNetworkV6);
            } else {
                QELLog::Debug(kTag, "Connect InterNetwork");
                client = engine::TcpClient::Create(engine::AddressFamily::InterNetwork);
            }
            client->SetReceiveBufferSize(RECEIVE_BUFFER_SIZE);
            std::shared_ptr<engine::NetworkStream> oldStream;
            std::shared_ptr<engine::TcpClient> oldClient;
            {
                // A connect that overlapped this one leaves its client here;
                // it is closed so that its completion is ignored.
                std::lock_guard lock(_refsLock);
                oldStream = std::exchange(_stream, nullptr);
                oldClient = std::exchange(_client, client);
            }
            CloseTaken(std::move(oldStream), std::move(oldClient));
            {
                std::lock_guard lock(_sendQueueLock);
                _sendQueue.clear();
                ClearCut();
            }
            {
                std::lock_guard lock(_msgQueueLock);
                _msgQueue.clear();
            }
            MessagesSent = 0;
            MessagesReceived = 0;

            std::weak_ptr<Core> weak = weak_from_this();
            std::weak_ptr<engine::TcpClient> weakClient = client;
            auto result = client->BeginConnect(address, port, [weak, weakClient](const auto& r) {
                auto self = weak.lock();
                auto c = weakClient.lock();
                if (self && c) self->ConnectCallback(c, *r);
            });
            int32_t timeout = ConnectionTimeout.load();
            if (!result->WaitOne(std::chrono::seconds(timeout))) {
                QELLog::Warning(kTag, "connectcallback: Connect Timed out, timeout:{0}", timeout);
                Disconnect();
                DispatchEvent(MakeEvent(HSEventType::ConnectTimedout));
            }
        } catch (const engine::SocketException& e) {
            QELLog::Error(kTag, "SocketException:\n{0}", FullText(e));
            DispatchSocketError(e);
        } catch (const std::exception& e) {
            QELLog::Error(kTag, "SocketConnection.Connect: Failed to create TcpClient:\n{0}", FullText(e));
            DispatchEvent(MakeError(e.what()));
        }
    }

    void ConnectCallback(const std::shared_ptr<engine::TcpClient>& client,
                         const engine::ConnectResult& result) {
        {
            std::lock_guard lock(_refsLock);
            if (_client != client) return;
        }
        if (!client->HasSocket()) return;
        try {
            client->EndConnect(result);
            auto stream = client->GetStream();
            int32_t timeout = _sendTimeOut.load();
            stream->SetWriteTimeout(timeout);
            client->SetSendTimeout(timeout);
            client->SetSendBufferSize(SEND_BUFFER_SIZE);
            {
                std::lock_guard lock(_refsLock);
                if (_client != client) return;  // closed meanwhile
                _stream = stream;
            }
            auto rx = std::make_shared<Receiver>(stream);
            if (stream->CanRead()) {
                // Connected goes out before the first read can complete, so
                // no message of this connection overtakes it.
                DispatchEvent(MakeEvent(HSEventType::Connected));
                _sendEvent.Set();  // messages may be waiting for the stream
                BeginRead(rx);
            } else {
                DispatchEvent(MakeError("Error on BeginRead: CanRead:False"));
            }
        } catch (const engine::SocketException& e) {
            DispatchSocketError(e);
        } catch (const std::exception& e) {
            DispatchEvent(MakeError(e.what()));
            QELLog::Info(kTag, "SocketConnection.Connect: Failed to create TcpClient:\n{0}", FullText(e));
        }
    }

    // ---- receive -------------------------------------------------------------

    void BeginRead(const std::shared_ptr<Receiver>& rx) {
        std::weak_ptr<Core> weak = weak_from_this();
        rx->stream->BeginRead(rx->buffer + rx->_readBuffOffset,
                              rx->length - static_cast<size_t>(rx->_readBuffOffset),
                              [weak, rx](const std::error_code& ec, size_t n) {
                                  if (auto self = weak.lock()) self->HandleDataReceived(rx, ec, n);
                              });
    }

    // Reads the rest of the current buffer, or reports the end. Bytes the
    // stream already holds are taken at once, field after field.
    void ContinueRead(const std::shared_ptr<Receiver>& rx) {
        try {
            while (IsCurrent(rx->stream) && rx->stream->CanRead()) {
                size_t want = rx->length - static_cast<size_t>(rx->_readBuffOffset);
                size_t n = rx->stream->ReadBuffered(rx->buffer + rx->_readBuffOffset, want);
                if (n == 0) {
                    BeginRead(rx);
                    return;
                }
                rx->_readBuffOffset += static_cast<int32_t>(n);
                if (n < want) continue;
                if (!NextState(rx)) return;
            }
        } catch (const engine::SocketException& e) {
            DispatchSocketError(e);
        } catch (const std::exception& e) {
            DispatchEvent(MakeError(e.what()));
        }
        DispatchEvent(MakeEvent(HSEventType::Disconnected));
    }

    void HandleDataReceived(const std::shared_ptr<Receiver>& rx, const std::error_code& ec, size_t n) {
        if (ec || n == 0 || !IsCurrent(rx->stream)) {
            DispatchEvent(MakeEvent(HSEventType::Disconnected));  // OnClosed
            return;
        }
        rx->_readBuffOffset += static_cast<int32_t>(n);
        if (static_cast<size_t>(rx->_readBuffOffset) >= rx->length)
            readNextState(rx);
        else
            ContinueRead(rx);
    }

    void readNextState(const std::shared_ptr<Receiver>& rx) {
        if (NextState(rx)) ContinueRead(rx);
    }

    // Takes the field just completed and sets up the next one; false when
    // the connection was dropped.
    bool NextState(const std::shared_ptr<Receiver>& rx) {
        do {
            HSMessage& msg = rx->_currentMessage;
            switch (rx->_messageState) {
                case HSMessageState::Size:
                    msg = HSMessage{};
                    msg.Size = ReadU32(rx->_sizeBuffer);
                    if (msg.Size > ServerResponseSizeLimit) {
                        // Refused before anything is allocated for it.
                        DispatchEvent(MakeError(qel::FormatWith(
                            "SocketConnection: message size {0} is above ServerResponseSizeLimit ({1} bytes)",
                            msg.Size, ServerResponseSizeLimit)));
                        DropConnection(rx->stream);
                        DispatchEvent(MakeEvent(HSEventType::Disconnected));
                        return false;
                    }
                    rx->Expect(rx->_typeBuffer, 2);
                    rx->_messageState = HSMessageState::Type;
                    break;
                case HSMessageState::Type:
                    msg.Type = ReadU16(rx->_typeBuffer);
                    msg.Data.assign(msg.Size, '\0');
                    rx->Expect(reinterpret_cast<uint8_t*>(msg.Data.data()), msg.Data.size());
                    rx->_messageState = HSMessageState::Data;
                    break;
                case HSMessageState::Data: {
                    ++MessagesReceived;
                    HSEvent ev = MakeEvent(HSEventType::Message);
                    ev.MessageID = msg.Type;
                    ev.Message = std::move(msg.Data);
                    DispatchEvent(std::move(ev));
                    rx->Expect(rx->_sizeBuffer, 4);
                    rx->_messageState = HSMessageState::Size;
                    break;
                }
            }
        } while (rx->length == 0);  // an empty payload is complete at once
        return true;
    }

    // ---- worker threads ------------------------------------------------------

    void ProcessThread() {
        // Everything waiting moves at once, oldest first: two lock passes per
        // burst instead of two per event.
        std::deque<HSEvent> taken;
        for (;;) {
            {
                std::lock_guard lock(_msgQueueLock);
                taken.swap(_msgQueue);
            }
            if (!taken.empty()) {
                std::lock_guard lock(_queueLock);
                const size_t n = taken.size();
                for (HSEvent& ev : taken) _queue.push_back(std::move(ev));
                _queueCount.fetch_add(n, std::memory_order_release);
                taken.clear();
                continue;
            }
            if (IsDisposed) return;
            _msgEvent.WaitOne(kIdlePoll);
        }
    }

    static size_t FrameLength(const SendData& m) { return static_cast<size_t>(m.Length) + kHeaderSize; }

    void SendThread() {
        std::vector<std::shared_ptr<SendData>> batch;
        while (!IsDisposed) {
            batch.clear();
            size_t skip = 0;
            auto [client, stream] = Refs();
            if (!_pauseSending.load(std::memory_order_seq_cst) && client && client->Connected()) {
                // The head, and the messages behind it that fit in the frame
                // buffer with it: one write for all of them.
                std::lock_guard lock(_sendQueueLock);
                size_t total = 0;
                for (const auto& m : _sendQueue) {
                    total += FrameLength(*m);
                    if (!batch.empty() && (total > SendBuffer.size() || batch.size() == kMaxBatch)) break;
                    batch.push_back(m);
                }
                // A head that was cut goes on where it stopped.
                if (!batch.empty() && batch.front() == _cutMessage && stream == _cutStream.lock())
                    skip = _cutWritten;
            }
            if (!batch.empty() && Send(batch, skip, client, stream)) continue;
            _sendEvent.WaitOne(kIdlePoll);
        }
    }

    // Takes the messages whose frames went out whole (`bytes` counted from
    // the first frame's start) off the queue, and keeps how much of the next
    // one went out. A message cancelled or cleared meanwhile is no longer at
    // the head and is skipped; if one was cut part-way meanwhile, the server
    // is left inside it and the connection is closed (false).
    bool RemoveWritten(const std::vector<std::shared_ptr<SendData>>& batch, size_t bytes,
                       const std::shared_ptr<engine::NetworkStream>& stream) {
        size_t whole = 0, start = 0;
        while (whole < batch.size() && start + FrameLength(*batch[whole]) <= bytes)
            start += FrameLength(*batch[whole++]);
        MessagesSent += static_cast<int32_t>(whole);
        const size_t partial = whole < batch.size() ? bytes - start : 0;
        bool cancelledCut = false;
        {
            std::lock_guard lock(_sendQueueLock);
            for (size_t i = 0; i < whole; ++i)
                if (!_sendQueue.empty() && _sendQueue.front() == batch[i]) _sendQueue.pop_front();
            if (whole > 0 && batch.front() == _cutMessage) ClearCut();  // only the head can be cut
            if (partial > 0) {
                if (!_sendQueue.empty() && _sendQueue.front() == batch[whole]) {
                    _cutMessage = batch[whole];
                    _cutStream = stream;
                    _cutWritten = partial;
                } else {
                    cancelledCut = true;
                }
            }
        }
        if (!cancelledCut) return true;
        BreakCutStream(stream, "Send", partial, FrameLength(*batch[whole]));
        return false;
    }

    // Writes the messages as whole frames, in order, leaving out the first
    // `skip` bytes (the part of a cut head that already went out); true when
    // all were written. A message stays queued until its frame was written
    // whole or it is cancelled.
    bool Send(const std::vector<std::shared_ptr<SendData>>& batch, size_t skip,
              const std::shared_ptr<engine::TcpClient>& client,
              const std::shared_ptr<engine::NetworkStream>& stream) {
        if (!client || !client->Connected() || !stream) return false;
        size_t written = 0;
        try {
            size_t total = 0;
            for (const auto& m : batch) total += FrameLength(*m);
            if (SendBuffer.size() < total) SendBuffer = std::vector<uint8_t>(total);  // a single large frame
            uint8_t* p = SendBuffer.data();
            for (const auto& m : batch) {
                const uint32_t size = static_cast<uint32_t>(m->Length);
                const uint16_t type = static_cast<uint16_t>(m->Type);
                p[0] = static_cast<uint8_t>(size);
                p[1] = static_cast<uint8_t>(size >> 8);
                p[2] = static_cast<uint8_t>(size >> 16);
                p[3] = static_cast<uint8_t>(size >> 24);
                p[4] = static_cast<uint8_t>(type);
                p[5] = static_cast<uint8_t>(type >> 8);
                std::copy_n(m->Data.data(), std::min(m->Data.size(), static_cast<size_t>(m->Length)),
                            p + kHeaderSize);
                p += FrameLength(*m);
            }
            if (!stream->CanWrite()) return false;
            stream->Write(SendBuffer.data() + skip, total - skip, &written);
            RemoveWritten(batch, total, stream);
            return true;
        } catch (const engine::IOException& e) {
            // Closed by this side meanwhile, or now for a cancelled cut frame.
            if (!IsCurrent(stream) || !RemoveWritten(batch, skip + written, stream)) return false;
            QELLog::Info(kTag, "{0}{1}", e.what(), StackTrace());
            _pauseSending.store(true, std::memory_order_seq_cst);
            DispatchEvent(MakeEvent(HSEventType::SendTimedout));
        } catch (const std::exception& e) {
            if (!IsCurrent(stream) || !RemoveWritten(batch, skip + written, stream)) return false;
            DispatchEvent(MakeError(std::string(e.what()) + StackTrace()));
        }
        return false;
    }
};

// ---- the component ----------------------------------------------------------

SocketConnection::SocketConnection() : core_(std::make_shared<Core>()) {}

SocketConnection::~SocketConnection() {
    core_->Shutdown();
}

SocketConnection* SocketConnection::Create() {
    engine::GameObject* go = engine::GameObject::Create("SocketConnection");
    return go->AddComponent<SocketConnection>();
}

void SocketConnection::Init() {
    core_->SendBuffer.assign(DEFAULT_SEND_BUFF_SIZE, 0);
    core_->ConnectionTimeout = DEFAULT_CONNECTION_TIMEOUT;
    SetSendTimeout(DEFAULT_SEND_TIMEOUT);
    // The threads share the state, never the component; they end on their
    // next pass after Dispose.
    std::thread([core = core_] {
        pthread_setname_np(pthread_self(), "qel-send");
        core->SendThread();
    }).detach();
    std::thread([core = core_] {
        pthread_setname_np(pthread_self(), "qel-process");
        core->ProcessThread();
    }).detach();
    core_->isInitialize = true;
}

void SocketConnection::Connect(const std::string& host, int32_t port) {
    QELLog::Info(kTag, "SocketConnection.GameConnect: {0}:{1}", host, port);
    QELLog::Info(kTag, "SocketConnection.GameConnect: connection created");
    if (core_->IsDisposed) throw engine::ObjectDisposedException("SockentConnection");
    if (!core_->isInitialize) Init();
    Host_ = host;
    Port_ = port;
    try {
        std::thread([core = core_, host, port] {
            pthread_setname_np(pthread_self(), "qel-connect");
            core->ConnectThread(host, port);
        }).detach();
    } catch (const std::system_error& e) {
        QELLog::Error(kTag, "SocketConnection.Connect: Failed to create TcpClient:\n{0}", e.what());
        core_->DispatchEvent(MakeError(e.what()));
    }
}

void SocketConnection::Send(int32_t type, std::string data) {
    if (core_->IsDisposed || !IsSocketConnected()) return;
    auto msg = std::make_shared<SendData>();
    msg->Length = static_cast<int32_t>(data.size());
    msg->Type = type;
    msg->Data = std::move(data);
    {
        std::lock_guard lock(core_->_sendQueueLock);
        core_->_sendQueue.push_back(std::move(msg));
    }
    core_->_sendEvent.Set();
}

void SocketConnection::CancelCurrentSend() {
    if (core_->IsDisposed || !IsSocketConnected()) return;
    core_->CancelHead();
    core_->_pauseSending.store(false, std::memory_order_seq_cst);
    core_->_sendEvent.Set();
}

void SocketConnection::ResumeSend() {
    if (core_->IsDisposed || !IsSocketConnected()) return;
    core_->_pauseSending.store(false, std::memory_order_seq_cst);
    core_->_sendEvent.Set();
}

void SocketConnection::Disconnect() {
    core_->Disconnect();
}

void SocketConnection::Dispose() {
    if (core_->IsDisposed) return;
    core_->Shutdown();
    engine::GameObject* go = gameObject();
    if (go && !go->IsDestroyed()) engine::Object::Destroy(go);
}

int32_t SocketConnection::SendTimeout() const {
    return core_->_sendTimeOut.load();
}

void SocketConnection::SetSendTimeout(int32_t ms) {
    core_->_sendTimeOut = ms;
    if (auto stream = core_->Refs().second) stream->SetWriteTimeout(ms);
}

int32_t SocketConnection::ConnectionTimeout() const {
    return core_->ConnectionTimeout.load();
}

void SocketConnection::SetConnectionTimeout(int32_t seconds) {
    core_->ConnectionTimeout = seconds;
}

bool SocketConnection::IsSocketConnected() const {
    return core_->HasConnectedClient();
}

int32_t SocketConnection::MessagesSent() const {
    return core_->MessagesSent.load();
}

int32_t SocketConnection::MessagesReceived() const {
    return core_->MessagesReceived.load();
}

bool SocketConnection::IsDisposed() const {
    return core_->IsDisposed.load();
}

void SocketConnection::Update() {
    if (core_->_queueCount.load(std::memory_order_acquire) == 0) return;
    auto core = core_;  // a callback may destroy this component
    engine::Ref<SocketConnection> self(this);
    std::lock_guard lock(core->_queueLock);
    while (!core->_queue.empty()) {
        HSEvent ev = std::move(core->_queue.front());
        core->_queue.pop_front();
        core->_queueCount.fetch_sub(1, std::memory_order_relaxed);
        ProcessEvent(ev);
        if (!self) return;
    }
}

void SocketConnection::ProcessEvent(const HSEvent& ev) {
    try {
        switch (ev.Type) {
            case HSEventType::ConnectTimedout:
                QELLog::Info(kTag, "SocketConnection.ProcessEvent: Connection Timedout");
                if (OnConnectTimedout) OnConnectTimedout(this);
                break;
            case HSEventType::SendTimedout:
                QELLog::Info(kTag, "SocketConnection.ProcessEvent: Sending Timedout");
                if (OnSendTimedout) OnSendTimedout(this);
                break;
            case HSEventType::Connected:
                QELLog::Info(kTag, "SocketConnection.ProcessEvent: Connection to GameServer");
                if (OnSocketConnected) OnSocketConnected(this);
                break;
            case HSEventType::Disconnected:
                QELLog::Info(kTag, "SocketConnection.ProcessEvent: Disconnected from Game");
                if (OnSocketDisconnected) OnSocketDisconnected(this);
                break;
            case HSEventType::Message:
                if (OnSocketMessage && IsSocketConnected()) OnSocketMessage(this, ev.MessageID, ev.Message);
                break;
            case HSEventType::Error:
                QELLog::Info(kTag, "SocketConnection.ProcessEvent: game error: {0}", ev.ErrorText);
                if (OnSocketError) OnSocketError(this, ev.ErrorText);
                break;
            case HSEventType::Connecting:
                break;
        }
    } catch (const std::exception& e) {
        QELLog::LogException(kTag, e);
    }
}
