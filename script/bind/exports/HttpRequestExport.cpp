// The scripts' small HTTP facility: a request, its completion callbacks
// and the response wrapper they receive. Bodies are Lua strings.
#include "download/HttpRequest.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
// Binds two layers of HTTP objects: the HttpRequest and HttpResponse wrappers that scripts work
// with, and the engine client's own request and response beneath them. A script constructs an
// HttpRequest, sets it up, adds callbacks and calls Send. States leave the small adapter functions
// as ints, and the HTTPRequestStates enumeration supplies names for the client's states.
int StateOf(HttpRequest& r) {
    return static_cast<int>(r.State());
}
// nil without a response.
std::optional<std::string> ResponseBody(HttpResponse& r) {
    engine::BytesPtr d = r.Data();
    // Only a null buffer gives nil. A body that is present but has no bytes gives a string of
    // length zero, so scripts can tell the two apart.
    if (!d) return std::nullopt;
    // Copies by range, so binary bodies keep their zero bytes and the script's string does not
    // depend on the buffer afterwards.
    return std::string(d->begin(), d->end());
}
// Reports the state of the request as seen from its response, so a callback needs only the
// response object.
int ReqStateOf(HttpResponse& r) {
    return static_cast<int>(r.ReqState());
}
int ClientStateOf(engine::HTTPRequest& r) {
    return static_cast<int>(r.State());
}
std::string ClientUri(engine::HTTPRequest& r) {
    return r.Uri();
}
int ClientStatus(engine::HTTPResponse& r) {
    return r.StatusCode();
}
std::string ClientMessage(engine::HTTPResponse& r) {
    return r.Message();
}
}  // namespace

void LuaExport_HttpRequest(Registry& r) {
    using engine::HTTPRequestStates;
    r.delegate<HttpRequest::FinishDelegate>("HttpRequest.FinishDelegate");
    r.enumeration<HTTPRequestStates>("HTTPRequestStates")
        .value("Initial", HTTPRequestStates::Initial)
        .value("Queued", HTTPRequestStates::Queued)
        .value("Processing", HTTPRequestStates::Processing)
        .value("Finished", HTTPRequestStates::Finished)
        .value("Error", HTTPRequestStates::Error)
        .value("Aborted", HTTPRequestStates::Aborted)
        .value("ConnectionTimedOut", HTTPRequestStates::ConnectionTimedOut)
        .value("TimedOut", HTTPRequestStates::TimedOut);

    // The HTTP client's own request and response, as HttpResponse.Response takes them.
    r.cls<engine::HTTPRequest>("HTTPRequest")
        .shared()
        .prop_ext<&ClientUri>("Uri")
        .prop_ext<&ClientStateOf>("State");
    r.cls<engine::HTTPResponse>("HTTPResponse")
        .shared()
        .prop_ext<&ClientStatus>("StatusCode")
        .prop_ext<&ClientMessage>("Message")
        .prop<&engine::HTTPResponse::DataAsText>("DataAsText");

    // In these calls the empty braces mean that no argument has a default, and the list after them
    // names the parameters in order.
    r.cls<HttpResponse>("HttpResponse")
        .shared()
        .method<&HttpResponse::Response>("Response", {}, {"request", "response"})
        .prop<&HttpResponse::StatusCode>("StatusCode")
        .prop<&HttpResponse::IsSuccess>("IsSuccess")
        .prop_ext<&ResponseBody>("Data")
        .prop<&HttpResponse::DataAsText>("DataAsText")
        .prop<&HttpResponse::Message>("Message")
        .prop_ext<&ReqStateOf>("ReqState");

    // In AddBinaryData the last two arguments may be left out. They then arrive as empty
    // optionals, which keeps a missing file name or MIME type distinct from one given as an empty
    // string.
    r.cls<HttpRequest>("HttpRequest")
        .shared()
        .ctor<std::string, std::string>()
        .method<&HttpRequest::Request>("Request", {}, {"url", "method"})
        .method<&HttpRequest::SetConnectTimeout>("SetConnectTimeout", {}, {"seconds"})
        .method<&HttpRequest::SetTimeout>("SetTimeout", {}, {"seconds"})
        .method<&HttpRequest::SetDisableCache>("SetDisableCache", {}, {"off"})
        .method<&HttpRequest::AddField>("AddField", {}, {"name", "value"})
        .method<&HttpRequest::AddBinaryData>(
            "AddBinaryData", defaults(std::optional<std::string>(), std::optional<std::string>()),
            {"name", "content", "fileName", "mimeType"})
        .method<&HttpRequest::AddCallback>("AddCallback", {}, {"cb"})
        .method<&HttpRequest::Send>("Send")
        .prop_ext<&StateOf>("State");
}

QEL_LUA_EXPORT(HttpRequest)

}  // namespace qel::lua
