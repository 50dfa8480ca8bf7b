/*
 * Runs the crash handler in a forked child, because a fatal signal would take the test process
 * down with it. RunCrasher starts the crasher program with a directory and a mode, and returns its
 * raw wait status plus what it wrote to stdout. The tests then check both against the dump found
 * in the temporary directory. A normal exit is covered too, and must leave no dump and no output.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct ChildResult {
    int status = 0;
    std::string out;
};

ChildResult RunCrasher(const std::string& dir, const std::string& mode) {
    int pipefd[2];
    EXPECT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        // Sanitized builds: let the child's own fatal-signal handler win.
        const char* own = "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0";
        ::setenv("ASAN_OPTIONS", own, 1);
        ::setenv("TSAN_OPTIONS", own, 1);
        ::execl(QEL_CRASHER_PATH, QEL_CRASHER_PATH, dir.c_str(), mode.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipefd[1]);
    ChildResult r;
    char buf[4096];
    // The pipe is drained before waitpid, so a child that fills it cannot block while the parent
    // waits. The parent must already have closed its own write end, or read would never report end
    // of file.
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    ::waitpid(pid, &r.status, 0);
    return r;
}

}  // namespace

TEST(CrashDump, FatalSignalsWriteADumpCallBackAndStillKillTheProcess) {
    struct Case {
        const char* mode;
        int signal;
        const char* name;
    };
    for (const Case& k : {Case{"crash", SIGSEGV, "SIGSEGV"}, Case{"abort", SIGABRT, "SIGABRT"}}) {
        SCOPED_TRACE(k.mode);
        qeltest::TempDir dir("crash");
        // The directory is given without the trailing slash.
        ChildResult r = RunCrasher(dir.str(), k.mode);
        ASSERT_TRUE(WIFSIGNALED(r.status)) << "status " << r.status << " out " << r.out;
        EXPECT_EQ(WTERMSIG(r.status), k.signal);

        std::vector<fs::path> dumps;
        for (auto& e : fs::directory_iterator(dir.path())) dumps.push_back(e.path());
        ASSERT_EQ(dumps.size(), 1u);
        // The 1 is the success flag that OnCrash prints between the signal number and the dump's
        // path.
        std::string expected = "callback " + std::to_string(k.signal) + " 1 " + dumps[0].string() + "\n";
        EXPECT_EQ(r.out, expected);

        std::string dump = qeltest::ReadFile(dumps[0]);
        EXPECT_EQ(dump.rfind("QEL-CRASH-DUMP 1\n", 0), 0u);
        EXPECT_NE(dump.find("signal: " + std::to_string(k.signal) + " " + k.name + "\n"), std::string::npos);
        EXPECT_NE(dump.find("\naddress: 0x"), std::string::npos);
        EXPECT_NE(dump.find("\nthread: "), std::string::npos);
        auto bt = dump.find("backtrace:\n");
        ASSERT_NE(bt, std::string::npos);
        // The heading takes 11 characters and the closing "end\n" takes 4, so exceeding 20 leaves
        // at least 6 for frames.
        EXPECT_GT(dump.size(), bt + 20);  // at least one frame line
        EXPECT_EQ(dump.substr(dump.size() - 4), "end\n");
    }
}

TEST(CrashDump, SegfaultRecordsTheFaultAddress) {
    qeltest::TempDir dir("crash");
    // The trailing slash is passed here, while the other two tests omit it.
    ChildResult r = RunCrasher(dir.str() + "/", "crash");
    ASSERT_TRUE(WIFSIGNALED(r.status));
    auto it = fs::directory_iterator(dir.path());
    ASSERT_NE(it, fs::directory_iterator());
    std::string dump = qeltest::ReadFile(it->path());
    EXPECT_NE(dump.find("address: 0x0000000000000000\n"), std::string::npos);
}

TEST(CrashDump, NoCrashNoDump) {
    qeltest::TempDir dir("crash");
    ChildResult r = RunCrasher(dir.str(), "exit");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(r.out.empty());
}
