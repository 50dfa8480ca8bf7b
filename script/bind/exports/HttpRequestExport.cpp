// The scripts' small HTTP facility: a request, its completion callbacks
// and the response wrapper they receive. Bodies are Lua strings.
#include "download/HttpRequest.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
int StateOf(HttpRequest& r) {
    return static_cast<int>(r.State());
}
// nil without a response.
std::optional<std::string> ResponseBody(HttpResponse& r) {
    engine::BytesPtr d = r.Data();
    if (!d) return std::nullopt;
    return std::string(d->begin(), d->end());
}
int ReqStateOf(HttpResponse& r) {
    return static_cast<int>(r.ReqState());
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

    r.cls<HttpResponse>("HttpResponse")
        .shared()
        .prop<&HttpResponse::StatusCode>("StatusCode")
        .prop<&HttpResponse::IsSuccess>("IsSuccess")
        .prop_ext<&ResponseBody>("Data")
        .prop<&HttpResponse::DataAsText>("DataAsText")
        .prop<&HttpResponse::Message>("Message")
        .prop_ext<&ReqStateOf>("ReqState");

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
