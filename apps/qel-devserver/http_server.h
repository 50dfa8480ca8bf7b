// The content side of the development server: serves a directory over
// HTTP/1.1 on a loopback address with keep-alive, misbehaves on request and
// counts requests.
//
// Control paths (not counted as requests):
//   /__qel/fault?path=/a/b&truncate=100   set the faults of one path (no path: global)
//   /__qel/clear                           drop every fault
//   /__qel/stats                           {"requests":N,"connections":M,"paths":{"/a":n}}
//                                          (connections that carried file requests)
//   /__qel/echo                            answers with the method, content type and body
// A file request may also carry faults in its query ("/a.bin?status=500").
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/qel-devserver/http_faults.h"

namespace CLI {
class App;
}

namespace devserver {

struct HttpOptions {
    std::string root = ".";
    std::string bind = "127.0.0.1";
    int port = 0;  // 0: any free port
    Fault global;
    std::vector<std::string> pathFaults;  // "PATH:key=value,key=value"
};

// Adds the HTTP switches to the command line.
void AddHttpOptions(CLI::App& app, HttpOptions& options);

class HttpServer {
  public:
    explicit HttpServer(HttpOptions options);
    ~HttpServer();
    // Binds and starts serving; returns the port. Throws std::runtime_error.
    int Start();
    void Stop();
    int64_t Requests() const { return requests_.load(); }

  private:
    void AcceptLoop();
    void Serve(int fd);
    Fault FaultFor(const std::string& path);
    std::string StatsJson();

    HttpOptions opt_;
    int listenFd_ = -1;
    std::thread acceptor_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> requests_{0}, connections_{0};
    std::mutex mutex_;  // guards the fields below
    Fault global_;
    std::map<std::string, Fault> pathFaults_;
    std::map<std::string, int64_t> pathCounts_;
    std::vector<int> openFds_;
    std::atomic<int> live_{0};  // connection threads still running
};

}  // namespace devserver
