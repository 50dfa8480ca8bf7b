// Child process of the crash-dump tests: installs the handler through the
// framework's loader, reports the callback on stdout, then crashes as asked.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/NativeCrash.h"

namespace {

// Runs inside the signal handler: no allocation, only write(2).
void Put(const char* s) {
    (void)!::write(1, s, std::strlen(s));
}

void OnCrash(int64_t context, bool success, const char* path) {
    char digits[24];
    int n = 0;
    uint64_t v = context < 0 ? static_cast<uint64_t>(-context) : static_cast<uint64_t>(context);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 20);
    char num[24];
    int k = 0;
    if (context < 0) num[k++] = '-';
    while (n) num[k++] = digits[--n];
    num[k] = '\0';
    Put("callback ");
    Put(num);
    Put(success ? " 1 " : " 0 ");
    Put(path);
    Put("\n");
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
