// A small HTTP facility for scripts: GET or POST with optional form fields
// and binary parts; the completion callbacks run once, on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/HttpResponse.h"
#include "engine/network/http.h"
#include "support/Callback.h"

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
  public:
    using FinishDelegate = qel::Callback<void(const std::shared_ptr<HttpResponse>& response)>;

    // Throws std::invalid_argument for a method other than "GET" or "POST"
    // or a URL that is not absolute.
    static std::shared_ptr<HttpRequest> Request(const std::string& url, const std::string& method);
    HttpRequest(const std::string& url, const std::string& method);

    void SetConnectTimeout(float seconds) { _request->SetConnectTimeout(seconds); }
    void SetTimeout(float seconds) { _request->SetTimeout(seconds); }
    void SetDisableCache(bool off) { _request->SetDisableCache(off); }
    void AddField(const std::string& name, const std::string& value) { _request->AddField(name, value); }
    void AddBinaryData(const std::string& name, std::vector<uint8_t> content,
                       std::optional<std::string> fileName = std::nullopt,
                       std::optional<std::string> mimeType = std::nullopt) {
        _request->AddBinaryData(name, std::move(content), std::move(fileName), std::move(mimeType));
    }
    void AddCallback(const FinishDelegate& cb) {
        if (cb) _finishCallbacks.push_back(cb);
    }
    void Send();
    engine::HTTPRequestStates State() const { return _request->State(); }

  private:
    void OnCompleted(const std::shared_ptr<engine::HTTPResponse>& response);

    static const std::map<std::string, engine::HTTPMethods> _methods;
    std::shared_ptr<engine::HTTPRequest> _request;
    std::vector<FinishDelegate> _finishCallbacks;
};
