// nginx serving a directory on a loopback port, for as long as the object
// lives. Configuration, pid and logs live in a temporary prefix directory.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/ChildProcess.h"
#include "common/TempDir.h"

namespace qeltest {

class Nginx {
  public:
    explicit Nginx(const std::filesystem::path& root, int workers = 1);
    ~Nginx();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Whether nginx is installed here.
    static bool Available();

  private:
    TempDir prefix_{"qel-nginx"};
    std::unique_ptr<ChildProcess> proc_;
    int port_ = 0;
};

}  // namespace qeltest
