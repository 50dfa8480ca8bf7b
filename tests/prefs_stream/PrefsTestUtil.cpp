/*
 * Gives the tests three tools: global allocation functions that remember the largest request, a
 * recorder of console lines, and a renderer that turns preference entries into comparable text.
 * The replaced operator new and operator delete serve the whole program this is linked into, so
 * containers and strings count towards the size as well. A test resets the mark, runs the code it
 * measures and reads the mark afterwards. The recorder fills its list from a console hook, under a
 * mutex that its readers take too.
 */
#include "PrefsTestUtil.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

namespace {
std::atomic<size_t> g_largest{0};

// Raises the mark to n if n is larger. A failed exchange reloads prev, so the loop ends once n is
// stored or another thread has stored at least as much. With 16 stored, a request for 64 makes it
// 64, and a later one for 32 skips the loop.
void* Allocate(size_t n) {
    size_t prev = g_largest.load(std::memory_order_relaxed);
    while (n > prev && !g_largest.compare_exchange_weak(prev, n, std::memory_order_relaxed)) {
    }
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // takes one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) {
    return Allocate(n);
}
void* operator new[](size_t n) {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace prefstest {

ConsoleCapture::ConsoleCapture() {
    engine::Console::SetEcho(false);
    // The hook holds a pointer to this object, which therefore has to stay registered no longer
    // than it lives; the destructor removes it by id_.
    id_ = engine::Console::AddHook([this](const std::string& text, const std::string&, engine::LogType) {
        std::lock_guard lock(mutex_);
        lines_.push_back(text);
    });
}
ConsoleCapture::~ConsoleCapture() {
    engine::Console::RemoveHook(id_);
}

std::vector<std::string> ConsoleCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool ConsoleCapture::Contains(const std::string& text) const {
    // lines() locks the mutex itself and returns a copy. Taking the lock here as well would
    // deadlock, as std::mutex is not recursive.
    for (const auto& l : lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

namespace {
std::string Hex(const void* data, size_t n) {
    std::string out;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        // Without the unsigned cast a byte such as 0xff could be sign-extended and print as
        // ffffffff.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<const unsigned char*>(data)[i]);
        out += buf;
    }
    return out;
}
}  // namespace

std::string Describe(const std::vector<qel::PrefEntry>& entries) {
    std::string out;
    std::map<const void*, std::string> arrays;
    for (const auto& e : entries) {
        std::string keyHex = Hex(e.key.data(), e.key.size());
        out += keyHex + "\t" + qel::KindName(qel::KindOf(e.value)) + "\t";
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                char buf[32];
                if constexpr (std::is_same_v<T, std::monostate>) {
                    out += "null";
                } else if constexpr (std::is_same_v<T, bool>) {
                    out += v ? "True" : "False";
                } else if constexpr (std::is_same_v<T, float>) {
                    uint32_t bits;
                    // Comparing bits keeps apart what decimal text may blur: negative zero gives
                    // 80000000, positive zero 00000000.
                    std::memcpy(&bits, &v, 4);
                    std::snprintf(buf, sizeof buf, "%08X", bits);
                    out += buf;
                } else if constexpr (std::is_same_v<T, double>) {
                    uint64_t bits;
                    std::memcpy(&bits, &v, 8);
                    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(bits));
                    out += buf;
                } else if constexpr (std::is_same_v<T, qel::Decimal>) {
                    out += v.ToString();
                } else if constexpr (std::is_same_v<T, std::string>) {
                    out += Hex(v.data(), v.size());
                } else if constexpr (std::is_same_v<T, qel::PrefBytes>) {
                    // Keyed by the array's address, so equal bytes in two separate arrays are both
                    // written out. emplace leaves an existing entry alone, so each repeat names
                    // the first key.
                    auto [it, fresh] = arrays.emplace(v.get(), keyHex);
                    out += fresh ? Hex(v->data(), v->size()) : "same-as:" + it->second;
                } else if constexpr (std::is_same_v<T, char16_t>) {
                    out += std::to_string(static_cast<unsigned>(v));
                } else if constexpr (std::is_signed_v<T>) {
                    out += std::to_string(static_cast<long long>(v));
                } else {
                    out += std::to_string(static_cast<unsigned long long>(v));
                }
            },
            e.value);
        out += "\n";
    }
    return out;
}

void ResetLargestAllocation() {
    g_largest.store(0);
}
size_t LargestAllocation() {
    return g_largest.load();
}

}  // namespace prefstest
