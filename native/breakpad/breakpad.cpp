// Fatal-signal handler writing a small text dump. Everything the handler
// does is async-signal-safe except the stack walk, whose library is loaded
// ahead of time by initBreakpad so that it does not allocate in the handler.
#include "native/breakpad/breakpad.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// initBreakpad stores the directory and callback, then installs Handler for these signals and
// keeps the earlier dispositions. On a signal, the first thread to claim g_handling writes the
// dump and runs the callback, while other threads wait for a limited time. Each path through
// Handler ends by restoring the earlier disposition and raising the signal again. All storage is
// static or on the stack, as the heap may be unusable by then.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Has to hold the handler's two Text buffers, over 4 KB each, plus the frame array and the stack
// walk.
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

// Ends in '/' once initBreakpad has run, so the handler can append the file name directly.
char g_dir[PATH_MAX];
std::atomic<NativeCrashCallBack> g_callback{nullptr};
// Same order as kSignals; SignalIndex gives the position for both.
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
// Zero until a thread stores its id here. It is not reset, so a process writes at most one dump.
std::atomic<int> g_handling{0};
alignas(16) char g_altStack[kAltStackSize];

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGSYS:
            return "SIGSYS";
    }
    return "SIG?";
}

// A fixed buffer with append operations that never allocate.
struct Text {
    char buf[PATH_MAX + 512];
    size_t len = 0;
    // Text that does not fit is cut, always leaving room for the final NUL.
    void Add(const char* s) {
        while (*s && len + 1 < sizeof(buf)) buf[len++] = *s++;
        buf[len] = 0;
    }
    void Dec(unsigned long long v) {
        char tmp[24];
        int n = 0;
        // Digits come out lowest first and are copied back in reverse: 120 is stored as 0, 2, 1.
        // The do loop makes zero print as "0".
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n && len + 1 < sizeof(buf)) buf[len++] = tmp[--n];
        buf[len] = 0;
    }
    void Hex(unsigned long long v) {
        Add("0x");
        // Writes all 16 digits, leading zeros included, from the top four bits down.
        for (int shift = 60; shift >= 0; shift -= 4) {
            if (len + 1 >= sizeof(buf)) break;
            buf[len++] = "0123456789abcdef"[(v >> shift) & 15];
        }
        buf[len] = 0;
    }
};

bool WriteAll(int fd, const char* p, size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // An interrupted write is retried; a partial one continues from where it stopped.
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int SignalIndex(int sig) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return i;
    return -1;
}

void Handler(int sig, siginfo_t* info, void* /*uctx*/) {
    int saved = errno;
    long tid = ::syscall(SYS_gettid);
    int expected = 0;
    // On failure the exchange puts the owner's id in expected. If that is this thread, the fault
    // happened while dumping, so both branches are skipped and the process goes on to die.
    if (g_handling.compare_exchange_strong(expected, static_cast<int>(tid))) {
        Text path;
        path.Add(g_dir);
        path.Add("crash_");
        path.Dec(static_cast<unsigned long long>(::time(nullptr)));
        path.Add("_");
        path.Dec(static_cast<unsigned long long>(::getpid()));
        path.Add("_");
        path.Dec(static_cast<unsigned long long>(tid));
        path.Add(".dmp");

        bool ok = false;
        int fd = ::open(path.buf, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            Text head;
            head.Add("QEL-CRASH-DUMP 1\nsignal: ");
            head.Dec(static_cast<unsigned long long>(sig));
            head.Add(" ");
            head.Add(SignalName(sig));
            head.Add("\ncode: ");
            // The code prints as unsigned, so -6 appears as 4294967290.
            head.Dec(static_cast<unsigned long long>(info ? static_cast<unsigned>(info->si_code) : 0u));
            head.Add("\naddress: ");
            head.Hex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
            head.Add("\npid: ");
            head.Dec(static_cast<unsigned long long>(::getpid()));
            head.Add("\nthread: ");
            head.Dec(static_cast<unsigned long long>(tid));
            head.Add("\ntime: ");
            head.Dec(static_cast<unsigned long long>(::time(nullptr)));
            head.Add("\nbacktrace:\n");
            ok = WriteAll(fd, head.buf, head.len);
            void* frames[kMaxFrames];
            int n = ::backtrace(frames, kMaxFrames);
            ::backtrace_symbols_fd(frames, n, fd);
            // The write stands before "&& ok" so that the end line is tried even after an earlier
            // failure; the fsync below does the same. No frames counts as failure.
            ok = WriteAll(fd, "end\n", 4) && ok && n > 0;
            ok = ::fsync(fd) == 0 && ok;
            ::close(fd);
        }
        // Runs in signal context, even when the dump failed. The path lives on this stack, so the
        // callback must copy it to keep it.
        if (NativeCrashCallBack cb = g_callback.load()) cb(sig, ok, path.buf);
    } else if (expected != static_cast<int>(tid)) {
        // Another thread is writing its dump: let it finish first.
        timespec ts{0, 10 * 1000 * 1000};
        // At most 500 waits of 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && g_handling.load() != 0; ++i) ::nanosleep(&ts, nullptr);
    }
    // Die as the process would have without us: the earlier disposition,
    // then the same signal again (a fault repeats when the handler returns).
    int idx = SignalIndex(sig);
    // The signal stays blocked while its handler runs, so the one raised below is delivered on
    // return, under the disposition restored here.
    if (idx >= 0)
        ::sigaction(sig, &g_previous[idx], nullptr);
    else
        ::signal(sig, SIG_DFL);
    ::syscall(SYS_tgkill, ::getpid(), tid, sig);
    errno = saved;
}

}  // namespace

extern "C" void initBreakpad(const char* supportPath, NativeCrashCallBack callback) {
    size_t n = supportPath ? std::strlen(supportPath) : 0;
    // Leaves room for the slash and the NUL: with a 4096-byte buffer a long path is cut to 4094.
    if (n + 2 > sizeof(g_dir)) n = sizeof(g_dir) - 2;
    std::memcpy(g_dir, supportPath ? supportPath : "", n);
    if (n == 0 || g_dir[n - 1] != '/') g_dir[n++] = '/';
    g_dir[n] = 0;
    g_callback.store(callback);
    // Later calls only change the directory and callback. Installing twice would save Handler as
    // its own predecessor, and the raised signal would come back to it.
    if (g_installed) return;
    g_installed = true;

    // Loads the unwinder now; its first use allocates.
    void* warm[4];
    ::backtrace(warm, 4);

    // Lets the handler run after a stack overflow, when the normal stack has no room. The setting
    // belongs to the calling thread.
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Other signals stay deliverable during the handler, so a different fault inside it enters
    // again and meets the g_handling check.
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

// Writes through a null pointer on purpose, to raise a real fault.
extern "C" void Crash(void) {
    // Volatile on both sides: the compiler may neither fold the null away
    // nor drop the store.
    int* volatile target = nullptr;
    *static_cast<volatile int*>(target) = 0x51454c;
}
