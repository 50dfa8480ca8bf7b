// qel-devserver: the development server for loopback use. Serves a content
// directory over HTTP with switchable faults, and speaks the game server's
// framed TCP protocol.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "apps/qel-devserver/framed_server.h"
#include "apps/qel-devserver/http_server.h"

int main(int argc, char** argv) {
    CLI::App app{"qel development server"};
    devserver::HttpOptions http;
    bool noHttp = false;
    std::string portFile;
    devserver::AddHttpOptions(app, http);
    app.add_flag("--no-http", noHttp, "Do not serve HTTP");
    app.add_option("--port-file", portFile, "Write the ports chosen (\"http <port>\" lines) to this file");

    qeldev::FramedOptions framed;
    qeldev::AddFramedOptions(app, framed);

    CLI11_PARSE(app, argc, argv);

    // Signals are taken by sigwait below, never by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string ports;
    std::unique_ptr<devserver::HttpServer> httpServer;
    std::unique_ptr<qeldev::FramedServer> framedServer;
    try {
        if (!noHttp) {
            httpServer = std::make_unique<devserver::HttpServer>(http);
            int port = httpServer->Start();
            std::cout << "http " << http.bind << ":" << port << std::endl;
            ports += "http " + std::to_string(port) + "\n";
        }

        if (framed.port >= 0) {
            framedServer = std::make_unique<qeldev::FramedServer>(framed);
            framedServer->Start();
            std::cout << "tcp " << framed.host << ":" << framedServer->port() << std::endl;
            ports += "tcp " + std::to_string(framedServer->port()) + "\n";
        }

    } catch (const std::exception& e) {
        std::cerr << "qel-devserver: " << e.what() << std::endl;
        return 1;
    }
    if (!portFile.empty()) {
        std::string tmp = portFile + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fputs(ports.c_str(), f);
            std::fclose(f);
            std::rename(tmp.c_str(), portFile.c_str());
        }
    }

    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (httpServer) httpServer->Stop();
    if (framedServer) framedServer->Stop();
    // Connections stalled on purpose may still sleep: leave without waiting for them.
    std::fflush(stdout);
    std::_Exit(0);
}
