// A child process started by a test (servers, helpers), stopped with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qeltest {

class ChildProcess {
  public:
    // Starts argv[0] (a path) with the rest as arguments. With captureStdout
    // its standard output is readable through ReadLine.
    explicit ChildProcess(std::vector<std::string> argv, bool captureStdout = false);
    // Sends SIGTERM and waits (SIGKILL after a few seconds).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // One line of standard output without its newline; empty on time-out or end.
    std::string ReadLine(double timeoutSeconds);
    void Signal(int sig);
    // Waits for the exit and returns the raw wait status.
    int Wait();
    bool Running();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool reaped_ = false;
    int status_ = 0;
};

// A loopback TCP port that was free a moment ago.
int FreeLoopbackPort();
// Whether 127.0.0.1:port accepts a connection within the time.
bool WaitForPort(int port, double timeoutSeconds);
// Plain HTTP/1.0 GET of a path on 127.0.0.1:port; returns the body, or
// empty on failure. For control requests of test servers.
std::string HttpGetBody(int port, const std::string& pathAndQuery);
// The same with the answer's status (0 when there was no answer).
struct HttpAnswer {
    int status = 0;
    std::string body;
};
HttpAnswer HttpGet(int port, const std::string& pathAndQuery);

}  // namespace qeltest
