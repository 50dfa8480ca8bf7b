/*
 * Runs one engine request for a script: callbacks are collected, Send starts it once, and
 * OnCompleted hands them a shared HttpResponse, even when no answer arrived. While the engine is
 * quitting the callbacks are dropped without being called.
 */
#include "download/HttpRequest.h"

#include <stdexcept>

#include "support/QELLog.h"

const std::map<std::string, engine::HTTPMethods> HttpRequest::_methods = {
    {"GET", engine::HTTPMethods::Get},
    {"POST", engine::HTTPMethods::Post},
};

std::shared_ptr<HttpRequest> HttpRequest::Request(const std::string& url, const std::string& method) {
    return std::make_shared<HttpRequest>(url, method);
}

HttpRequest::HttpRequest(const std::string& url, const std::string& method) {
    auto it = _methods.find(method);
    // The lookup is case-sensitive, so "get" throws too.
    if (it == _methods.end()) throw std::invalid_argument("unsupported HTTP method: " + method);
    _request = engine::HTTPRequest::Create(url, it->second);
    _request->SetConnectTimeout(20);
    _request->SetTimeout(60);
}

void HttpRequest::Send() {
    if (_request->State() != engine::HTTPRequestStates::Initial) return;
    // The request keeps itself alive while it runs: scripts often drop it
    // right after Send. The completion breaks the cycle.
    _request->SetOnFinished(
        [self = shared_from_this()](engine::HTTPRequest&, const std::shared_ptr<engine::HTTPResponse>& resp) {
            self->OnCompleted(resp);
        });
    _request->Send();
}

void HttpRequest::OnCompleted(const std::shared_ptr<engine::HTTPResponse>& response) {
    // Clearing the handler below can drop the lambda's reference, perhaps the last one; this copy
    // keeps the object alive until the end.
    auto keep = shared_from_this();
    _request->SetOnFinished(nullptr);
    auto wrapped = HttpResponse::Response(_request, response);
    if (!engine::HTTPManager::IsQuitting()) {
        for (size_t i = 0; i < _finishCallbacks.size(); ++i) {
            // Indexing and copying stay valid when a callback adds another and the vector
            // reallocates; the added one runs in this same loop.
            auto cb = _finishCallbacks[i];
            try {
                cb(wrapped);
            } catch (const std::exception& e) {
                QELLog::LogException("HttpRequest", e);
            }
        }
    }
    _finishCallbacks.clear();
}
