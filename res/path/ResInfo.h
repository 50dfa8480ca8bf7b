// The result of a resource path resolution: the file to use and where it lies.
#pragma once

#include <string>

#include "res/path/PathType.h"

class ResInfo {
  public:
    ResInfo() = default;
    ResInfo(std::string url, PathType pathType) : url_(std::move(url)), pathType_(pathType) {}

    const std::string& Url() const { return url_; }
    void SetUrl(std::string url) { url_ = std::move(url); }
    PathType GetPathType() const { return pathType_; }
    void SetPathType(PathType t) { pathType_ = t; }

  private:
    std::string url_;
    PathType pathType_ = PathType::Invalid;
};
