// qel-devserver serving a directory on a loopback port, with its fault
// switches reachable at run time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ChildProcess.h"

namespace qeltest {

class DevServer {
  public:
    explicit DevServer(const std::filesystem::path& root, std::vector<std::string> extraArgs = {});
    int port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Faults of one path ("/a.bin"), as "key=value&key=value" (delay, stall,
    // stallAfter, truncate, flip, status, reset); an empty path sets them globally.
    void SetFault(const std::string& path, const std::string& items);
    void ClearFaults();
    // File requests served so far (every path, or one path).
    int64_t Requests(const std::string& path = "");
    int64_t Connections();

  private:
    std::unique_ptr<ChildProcess> proc_;
    int port_ = 0;
};

}  // namespace qeltest
