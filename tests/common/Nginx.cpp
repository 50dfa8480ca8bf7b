/*
 * Writes a configuration into the temporary prefix, starts nginx on it as a child process, and
 * lets the constructor return only once the port accepts connections. Each attempt takes a new
 * port and rewrites the configuration; after five failures the constructor throws.
 */
#include "common/Nginx.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace qeltest {

namespace {
const char* kNginx = "/usr/sbin/nginx";
}

bool Nginx::Available() {
    return ::access(kNginx, X_OK) == 0;
}

Nginx::Nginx(const std::filesystem::path& root, int workers) {
    auto p = prefix_.path();
    for (const char* d : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
        std::filesystem::create_directories(p / d);
    // nginx resolves a relative root against its prefix, not the test's working directory, so the
    // path is made absolute.
    auto absRoot = std::filesystem::absolute(root).string();
    // The port comes from a probe, so another process may take it first: retry.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeLoopbackPort();
        std::ofstream conf(p / "nginx.conf", std::ios::trunc);
        // A master started as root otherwise switches its workers to an unprivileged user, who may
        // be unable to read the served directory.
        if (::geteuid() == 0) conf << "user root;\n";
        conf << "worker_processes " << workers << ";\n"
             << "error_log " << (p / "error.log").string() << " warn;\n"
             << "pid " << (p / "nginx.pid").string() << ";\n"
             << "events { worker_connections 1024; }\n"
             << "http {\n"
             << "  access_log off;\n"
             << "  client_body_temp_path " << (p / "body").string() << ";\n"
             << "  proxy_temp_path " << (p / "proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (p / "fastcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (p / "uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (p / "scgi").string() << ";\n"
             << "  default_type application/octet-stream;\n"
             << "  sendfile on; tcp_nopush on; tcp_nodelay on;\n"
             << "  keepalive_timeout 65; keepalive_requests 100000;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    root " << absRoot << ";\n"
             << "    location / { }\n"
             << "  }\n"
             << "}\n";
        conf.close();
        // "daemon off;" keeps nginx in the started process, so the pid held by ChildProcess is the
        // master that has to be stopped.
        proc_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kNginx, "-p", p.string(), "-c", (p / "nginx.conf").string(), "-e",
                                     (p / "error.log").string(), "-g", "daemon off;"});
        // An nginx that exits, for instance because the port is taken, ends the polling early and
        // leads to the next attempt.
        for (int i = 0; i < 500 && proc_->Running(); ++i)
            if (WaitForPort(port_, 0.01)) return;
        proc_.reset();
    }
    throw std::runtime_error("nginx did not start; see " + (p / "error.log").string());
}

Nginx::~Nginx() {
    // Stops nginx while its prefix directory still exists; the prefix_ member is destroyed after
    // this body.
    proc_.reset();
}

}  // namespace qeltest
