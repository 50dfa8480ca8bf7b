/*
 * Delivers console messages to the standard streams, when echo is on, and then to the registered
 * hooks. The Log calls all end in Write, which fills in a missing stack, echoes, and walks a
 * snapshot of the hook list. Adding or removing a hook publishes a new list and leaves snapshots
 * already taken unchanged.
 */
#include "engine/console.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/scratch_string.h"

namespace engine {

namespace {

struct HookEntry {
    Console::HookId id;
    Console::Hook fn;
};
using HookList = std::vector<HookEntry>;

// Copy-on-write list: writers swap in a new list, readers take a snapshot.
std::mutex g_hookWriteMutex;
std::shared_ptr<const HookList> g_hooks = std::make_shared<HookList>();
std::atomic<Console::HookId> g_nextHook{1};
std::atomic<bool> g_echo{true};
std::mutex g_echoMutex;

std::shared_ptr<const HookList> Hooks() {
    return std::atomic_load(&g_hooks);
}

}  // namespace

void Console::Log(std::string_view msg) {
    Write(LogType::Log, msg);
}
void Console::LogWarning(std::string_view msg) {
    Write(LogType::Warning, msg);
}
void Console::LogError(std::string_view msg) {
    Write(LogType::Error, msg);
}
void Console::LogAssertion(std::string_view msg) {
    Write(LogType::Assert, msg);
}
void Console::LogException(std::string_view msg, std::string_view stackTrace) {
    Write(LogType::Exception, msg, stackTrace);
}

void Console::Write(LogType type, std::string_view msg, std::string_view stackTrace) {
    std::string stack(stackTrace);
    // With skip 2 the trace starts at frame 3, past CaptureStackTrace, Write and the Log wrapper
    // (when none is inlined), so its first line is the code that logged.
    if (stack.empty() && type != LogType::Log) stack = CaptureStackTrace(2);
    if (g_echo.load(std::memory_order_relaxed)) {
        // Held over all the writes so that text, newline and stack of two threads don't mix.
        std::lock_guard lock(g_echoMutex);
        FILE* out = type == LogType::Log ? stdout : stderr;
        std::fwrite(msg.data(), 1, msg.size(), out);
        std::fputc('\n', out);
        if (type == LogType::Error || type == LogType::Exception || type == LogType::Assert) {
            if (!stack.empty()) std::fwrite(stack.data(), 1, stack.size(), out);
        }
        std::fflush(out);
    }
    auto hooks = Hooks();
    if (hooks->empty()) return;
    ScratchString scratch;
    std::string& text = scratch.str();
    text.assign(msg);
    // No lock is held here, so a hook may add or remove hooks; one removed meanwhile can still get
    // this message. A hook that logs re-enters Write.
    for (auto& h : *hooks) h.fn(text, stack, type);
}

Console::HookId Console::AddHook(Hook hook) {
    std::lock_guard lock(g_hookWriteMutex);
    // Copied under the write mutex; otherwise two writers could start from the same list and one
    // change would be lost.
    auto next = std::make_shared<HookList>(*Hooks());
    HookId id = g_nextHook++;
    next->push_back({id, std::move(hook)});
    std::atomic_store(&g_hooks, std::shared_ptr<const HookList>(std::move(next)));
    return id;
}

void Console::RemoveHook(HookId id) {
    std::lock_guard lock(g_hookWriteMutex);
    auto next = std::make_shared<HookList>(*Hooks());
    std::erase_if(*next, [&](const HookEntry& e) { return e.id == id; });
    std::atomic_store(&g_hooks, std::shared_ptr<const HookList>(std::move(next)));
}

void Console::SetEcho(bool on) {
    g_echo.store(on);
}
bool Console::echo() {
    return g_echo.load();
}

std::string Console::CaptureStackTrace(int skip) {
    void* frames[64];
    int n = backtrace(frames, 64);
    std::string out;
    for (int i = skip + 1; i < n; ++i) {
        Dl_info info{};
        std::string fn;
        if (dladdr(frames[i], &info) && info.dli_sname) {
            int status = 0;
            char* dem = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            // Plain C names such as "main" don't demangle, so the raw symbol is used. The
            // demangled buffer is malloc'ed, hence the free.
            fn = status == 0 && dem ? dem : info.dli_sname;
            std::free(dem);
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%p", frames[i]);
            fn = buf;
        }
        out += fn;
        out += '\n';
    }
    return out;
}

}  // namespace engine
