// The scripts' connection to the game server: framed TCP (four-byte size,
// two-byte type, payload; little-endian) with a connect thread per Connect,
// a send thread and a process thread per object, and reads completed on the
// runtime's I/O threads. Every network event reaches the main thread through
// the event queues and is handed to the script callbacks once per frame, in
// the order in which it happened.
//
// The threads never touch the component: they share its connection state
// (Core), which lives as long as any of them needs it, so a destroyed
// connection is never called.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/network/tcp.h"
#include "engine/scene.h"
#include "net/HSEvent.h"
#include "net/HSMessage.h"
#include "net/SendData.h"
#include "support/Callback.h"

class SocketConnection : public engine::MonoBehaviour {
    ENGINE_OBJECT(SocketConnection)
  public:
    // Receive state: which field of the frame is being read.
    enum class HSMessageState : int32_t { Size = 0, Type = 1, Data = 2 };

    using SocketConnected = qel::Callback<void(SocketConnection*)>;
    using ConnectTimedout = qel::Callback<void(SocketConnection*)>;
    using SendTimedout = qel::Callback<void(SocketConnection*)>;
    using SocketDisconnected = qel::Callback<void(SocketConnection*)>;
    using SocketError = qel::Callback<void(SocketConnection*, const std::string& errorText)>;
    using SocketMessage = qel::Callback<void(SocketConnection*, int32_t type, const std::string& payload)>;

    static constexpr int32_t DEFAULT_SEND_BUFF_SIZE = 20480;
    // Largest payload accepted from the server; a larger size field is
    // refused (Error event, then the connection is closed).
    static constexpr uint32_t ServerResponseSizeLimit = 1048576;
    static constexpr int RECEIVE_BUFFER_SIZE = 20480;
    static constexpr int SEND_BUFFER_SIZE = 8192;
    static constexpr int32_t DEFAULT_CONNECTION_TIMEOUT = 10;  // seconds
    static constexpr int32_t DEFAULT_SEND_TIMEOUT = 15000;     // milliseconds

    SocketConnection();
    ~SocketConnection() override;

    // A new scene object "SocketConnection" carrying a new connection.
    static SocketConnection* Create();

    // Starts connecting on a new connect thread and returns at once; the
    // outcome arrives as Connected, ConnectTimedout or Error. Throws
    // engine::ObjectDisposedException after Dispose.
    void Connect(const std::string& host, int32_t port);
    // Queues a message; dropped silently when disposed or not connected.
    void Send(int32_t type, std::string data);
    // After a send time-out the cut message is kept at the head.
    // CancelCurrentSend drops it and goes on with the next; if part of its
    // frame already went out, that part cannot be taken back, so the
    // connection is closed instead (Error event saying why, then
    // Disconnected) rather than leave the server inside a frame.
    void CancelCurrentSend();
    // Goes on sending: the rest of the cut frame, or all of it when none of
    // it went out, then the messages behind it.
    void ResumeSend();
    // Closes the connection; the threads keep running for a later Connect.
    void Disconnect();
    // Final: ends the worker threads, closes the connection and destroys
    // the scene object. A second call does nothing.
    void Dispose();

    int32_t SendTimeout() const;
    void SetSendTimeout(int32_t ms);
    int32_t ConnectionTimeout() const;
    void SetConnectionTimeout(int32_t seconds);
    bool IsSocketConnected() const;
    int32_t MessagesSent() const;
    int32_t MessagesReceived() const;
    bool IsDisposed() const;
    const std::string& Host() const { return Host_; }
    int32_t Port() const { return Port_; }

    SocketConnected OnSocketConnected;
    SendTimedout OnSendTimedout;
    ConnectTimedout OnConnectTimedout;
    SocketDisconnected OnSocketDisconnected;
    SocketError OnSocketError;
    SocketMessage OnSocketMessage;

    // The main-thread drain: every event that is ready, under the queue
    // lock, while the component is active.
    void Update() override;

    struct Core;

  private:
    void Init();
    void ProcessEvent(const HSEvent& ev);

    std::shared_ptr<Core> core_;
    std::string Host_;
    int32_t Port_ = 0;
};
