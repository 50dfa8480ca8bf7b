// What a script's HTTP request ended with: the client's request and, when the
// request got an answer, its response.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/network/http.h"

class HttpResponse {
  public:
    HttpResponse(std::shared_ptr<engine::HTTPRequest> request, std::shared_ptr<engine::HTTPResponse> response)
        : _request(std::move(request)), _response(std::move(response)) {}
    static std::shared_ptr<HttpResponse> Response(std::shared_ptr<engine::HTTPRequest> request,
                                                  std::shared_ptr<engine::HTTPResponse> response) {
        return std::make_shared<HttpResponse>(std::move(request), std::move(response));
    }

    // -1 without a response.
    int32_t StatusCode() const { return _response ? _response->StatusCode() : -1; }
    // 2xx, or 304 (the cached copy is current).
    bool IsSuccess() const;
    // The body; null without a response.
    engine::BytesPtr Data() const { return _response ? _response->Data() : nullptr; }
    // The body as UTF-8 text; empty without a response.
    std::string DataAsText() const { return _response ? _response->DataAsText() : std::string(); }
    std::string Message() const { return _response ? _response->Message() : std::string(); }
    // A wrapper built by a script without a request reads as never sent.
    engine::HTTPRequestStates ReqState() const {
        return _request ? _request->State() : engine::HTTPRequestStates::Initial;
    }

  private:
    std::shared_ptr<engine::HTTPRequest> _request;
    std::shared_ptr<engine::HTTPResponse> _response;
};
