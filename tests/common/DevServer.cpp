/*
 * Runs qel-devserver as a child process, learns its port from the first line it prints, and then
 * steers it with GET requests under /__qel/. Counters are picked out of the JSON answer by a
 * regular expression instead of a parser.
 */
#include "common/DevServer.h"

#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "qel_build_settings.h"

namespace qeltest {

namespace {

std::string DevServerPath() {
    // An unset or empty variable falls back to the directory compiled in as a macro.
    const char* dir = std::getenv("QEL_BINARY_DIR");
    return std::string(dir && *dir ? dir : QEL_BINARY_DIR) + "/apps/qel-devserver/qel-devserver";
}

int64_t JsonNumber(const std::string& json, const std::string& key) {
    std::smatch m;
    // Escaping makes the key match literally: in "/a.bin" the dot becomes "\." and fits only a
    // dot. An absent key counts as 0.
    std::regex re("\"" + std::regex_replace(key, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                  "\":(\\d+)");
    return std::regex_search(json, m, re) ? std::stoll(m[1]) : 0;
}

}  // namespace

DevServer::DevServer(const std::filesystem::path& root, std::vector<std::string> extraArgs) {
    std::vector<std::string> argv{DevServerPath(), "--root", root.string(), "--http-port", "0"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    proc_ = std::make_unique<ChildProcess>(argv, true);
    // A time-out or an early exit yields an empty line, which fails the "http " test below and
    // throws.
    std::string line = proc_->ReadLine(10);
    auto colon = line.rfind(':');
    if (!line.starts_with("http ") || colon == std::string::npos)
        throw std::runtime_error("qel-devserver did not start (" + argv[0] + "): " + line);
    port_ = std::stoi(line.substr(colon + 1));
}

void DevServer::SetFault(const std::string& path, const std::string& items) {
    std::string q = "/__qel/fault?" + (path.empty() ? std::string() : "path=" + path + "&") + items;
    if (HttpGetBody(port_, q) != "ok") throw std::runtime_error("fault not accepted: " + q);
}

void DevServer::ClearFaults() {
    HttpGetBody(port_, "/__qel/clear");
}

int64_t DevServer::Requests(const std::string& path) {
    std::string stats = HttpGetBody(port_, "/__qel/stats");
    if (path.empty()) return JsonNumber(stats, "requests");
    return JsonNumber(stats, path);
}

int64_t DevServer::Connections() {
    return JsonNumber(HttpGetBody(port_, "/__qel/stats"), "connections");
}

}  // namespace qeltest
