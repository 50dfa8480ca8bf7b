// The game-server connection as scripts drive it: callbacks they assign,
// payloads as Lua strings, events delivered on the main thread.
#include "net/SocketConnection.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
using S = SocketConnection;
// Host and Port are small free functions taking the connection by reference, the shape prop_ext is
// given below. Host returns a std::string by value, so what a script reads is its own copy.
std::string Host(S& s) {
    return s.Host();
}
// Registered with a getter and no setter, like Host, so a script reads the port here and supplies
// it through Connect.
int32_t Port(S& s) {
    return s.Port();
}
}  // namespace

// Names the callback types first, then binds the class whose OnSocket... and On...Timedout fields
// hold them, then the two enums. Properties given one accessor are read only; SendTimeout and
// ConnectionTimeout also pass a setter, so a script's assignment runs SetSendTimeout or
// SetConnectionTimeout.
void LuaExport_SocketConnection(Registry& r) {
    // Four of the callback types are one type: the first name is the one shown.
    r.delegate<S::SocketConnected>("SocketConnection.SocketConnected");
    // Keep SocketConnected first: putting another name of the shared type above it would change
    // the name that is shown.
    r.delegate<S::ConnectTimedout>("SocketConnection.ConnectTimedout");
    r.delegate<S::SendTimedout>("SocketConnection.SendTimedout");
    r.delegate<S::SocketDisconnected>("SocketConnection.SocketDisconnected");
    r.delegate<S::SocketError>("SocketConnection.SocketError");
    r.delegate<S::SocketMessage>("SocketConnection.SocketMessage");
    // qel.SocketConnection, and the global name scripts already use.
    r.ns("qel")
        .cls<S>("SocketConnection")
        .alias("SocketConnection")
        .base<engine::MonoBehaviour>()
        .method<&S::Create>("Create")
        .method<&S::Connect>("Connect", {}, {"host", "port"})
        .method<&S::Send>("Send", {}, {"type", "data"})
        .method<&S::CancelCurrentSend>("CancelCurrentSend")
        .method<&S::ResumeSend>("ResumeSend")
        .method<&S::Disconnect>("Disconnect")
        .method<&S::Dispose>("Dispose")
        .prop_ext<&Host>("Host")
        .prop_ext<&Port>("Port")
        .prop<&S::SendTimeout, &S::SetSendTimeout>("SendTimeout")
        .prop<&S::ConnectionTimeout, &S::SetConnectionTimeout>("ConnectionTimeout")
        .prop<&S::IsSocketConnected>("IsSocketConnected")
        .prop<&S::MessagesSent>("MessagesSent")
        .prop<&S::MessagesReceived>("MessagesReceived")
        .prop<&S::IsDisposed>("IsDisposed")
        .field<&S::OnSocketConnected>("OnSocketConnected")
        .field<&S::OnSendTimedout>("OnSendTimedout")
        .field<&S::OnConnectTimedout>("OnConnectTimedout")
        .field<&S::OnSocketDisconnected>("OnSocketDisconnected")
        .field<&S::OnSocketError>("OnSocketError")
        .field<&S::OnSocketMessage>("OnSocketMessage");
    // Registered on r and not on the qel scope, so the full dotted path is spelled out in the
    // name.
    r.enumeration<S::HSMessageState>("qel.SocketConnection.HSMessageState")
        .value("Size", S::HSMessageState::Size)
        .value("Type", S::HSMessageState::Type)
        .value("Data", S::HSMessageState::Data);
    // This enum has no qel prefix, so its name is the plain HSEventType. The values are taken from
    // the C++ enumerators, so renumbering them there needs no edit here, but a new enumerator
    // needs its own line.
    r.enumeration<HSEventType>("HSEventType")
        .value("Connecting", HSEventType::Connecting)
        .value("ConnectTimedout", HSEventType::ConnectTimedout)
        .value("SendTimedout", HSEventType::SendTimedout)
        .value("Connected", HSEventType::Connected)
        .value("Disconnected", HSEventType::Disconnected)
        .value("Message", HSEventType::Message)
        .value("Error", HSEventType::Error);
}

// The argument matches the suffix of LuaExport_SocketConnection; rename the two together.
QEL_LUA_EXPORT(SocketConnection)

}  // namespace qel::lua
