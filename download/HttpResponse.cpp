/*
 * Classifies the HTTP status; a missing response counts as failure.
 */
#include "download/HttpResponse.h"

bool HttpResponse::IsSuccess() const {
    if (!_response) return false;
    int code = _response->StatusCode();
    return (code >= 200 && code <= 299) || code == 304;
}
