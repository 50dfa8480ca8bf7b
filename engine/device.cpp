/*
 * Gathers machine facts from uname, sysconf, /proc/cpuinfo and /etc/machine-id, and names the
 * runtime platforms. The first SystemInfo::Get reads them once; later calls return the same
 * object, so edits made through the reference persist. A source that can't be read leaves its
 * fields empty or at their defaults, except the identifier, which becomes "n/a".
 */
#include "engine/device.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace engine {

const char* RuntimePlatformName(RuntimePlatform p) {
    switch (p) {
        case RuntimePlatform::OSXEditor:
            return "OSXEditor";
        case RuntimePlatform::OSXPlayer:
            return "OSXPlayer";
        case RuntimePlatform::WindowsPlayer:
            return "WindowsPlayer";
        case RuntimePlatform::WindowsEditor:
            return "WindowsEditor";
        case RuntimePlatform::IPhonePlayer:
            return "IPhonePlayer";
        case RuntimePlatform::Android:
            return "Android";
        case RuntimePlatform::LinuxPlayer:
            return "LinuxPlayer";
        case RuntimePlatform::LinuxEditor:
            return "LinuxEditor";
    }
    return "Unknown";
}

namespace {

std::string ReadFirstLine(const char* path) {
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

SystemInfo ReadMachine() {
    SystemInfo s;
    utsname u{};
    if (uname(&u) == 0) {
        s.operatingSystem = std::string(u.sysname) + " " + u.release;
        s.deviceName = u.nodename;
        s.deviceModel = u.machine;
    }
    s.processorCount = static_cast<int>(std::thread::hardware_concurrency());
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // Dividing pages first keeps the product small: 4194304 pages of 4096 bytes give 4096 * 4096 /
    // 1024 = 16384 MB.
    if (pages > 0 && pageSize > 0) s.systemMemorySize = static_cast<int>((pages / 1024) * pageSize / 1024);
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Cuts the padding before the colon: in "model name\t: X" the colon is at 11, the last
        // kept character at 9, so the key is 10 long.
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        // The entries repeat for each processor; the first one found is kept.
        if (key == "model name" && s.processorType.empty()) s.processorType = value;
        // atoi stops at the decimal point, so "2400.000" becomes 2400.
        if (key == "cpu MHz" && s.processorFrequency == 0) s.processorFrequency = std::atoi(value.c_str());
    }
    s.deviceUniqueIdentifier = ReadFirstLine("/etc/machine-id");
    if (s.deviceUniqueIdentifier.empty()) s.deviceUniqueIdentifier = "n/a";
    return s;
}

}  // namespace

SystemInfo& SystemInfo::Get() {
    static SystemInfo info = ReadMachine();
    return info;
}

}  // namespace engine
