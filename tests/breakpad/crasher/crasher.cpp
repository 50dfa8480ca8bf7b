// Child process of the crash-dump tests: installs the handler through the
// framework's loader, reports the callback on stdout, then crashes as asked.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/NativeCrash.h"

namespace {

void OnCrash(int64_t context, bool success, const char* path) {
    std::string line =
        "callback " + std::to_string(context) + " " + (success ? "1" : "0") + " " + path + "\n";
    (void)!::write(1, line.data(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (!qel::NativeCrash::initBreakpad(argv[1], OnCrash)) return 3;
    std::string mode = argv[2];
    if (mode == "crash") qel::NativeCrash::Crash();
    if (mode == "abort") std::abort();
    if (mode == "exit") return 0;
    return 4;
}
