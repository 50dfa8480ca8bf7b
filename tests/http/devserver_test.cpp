// The content side of qel-devserver: what the fault tests rely on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "common/ChildProcess.h"
#include "common/DevServer.h"
#include "common/TempDir.h"
#include "qel_build_settings.h"

namespace {

// Each test in this file builds a temporary directory, starts a server on it and judges the
// answers read back over loopback. Here the root is a subdirectory and outside.txt lies one level
// above it, so a path that climbs out would return "secret". The four paths climb with plain dots,
// with encoded dots, through a directory that does not exist, and with an encoded slash.
TEST(DevServer, ServesOnlyInsideItsRoot) {
    qeltest::TempDir dir("qel-devserver");
    qeltest::WriteFile(dir / "root/inside.txt", "inside");
    qeltest::WriteFile(dir / "outside.txt", "secret");
    qeltest::DevServer server(dir / "root");
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/inside.txt"), "inside");
    for (const char* escape :
         {"/../outside.txt", "/%2e%2e/outside.txt", "/a/../../outside.txt", "/..%2foutside.txt"})
        EXPECT_EQ(qeltest::HttpGetBody(server.port(), escape), "not found") << escape;
}

// Refusals come in two kinds: a NUL in the decoded path is a malformed request (400), while a link
// leading out of the root looks like a missing file (404).
TEST(DevServer, NulBytesAndLinksOutOfTheRootAreRefused) {
    qeltest::TempDir dir("qel-devserver");
    qeltest::WriteFile(dir / "root/inside.txt", "inside");
    qeltest::WriteFile(dir / "outside.txt", "secret");
    std::filesystem::create_symlink(dir / "outside.txt", dir / "root/link.txt");
    // This link makes a directory inside the root stand for its parent, so /up/outside.txt has no
    // dots at all and still leads outside.
    std::filesystem::create_directory_symlink(dir.path(), dir / "root/up");
    // A relative target is resolved from the link's own directory, so this one points at
    // root/inside.txt.
    std::filesystem::create_symlink("inside.txt", dir / "root/alias.txt");
    qeltest::DevServer server(dir / "root");
    struct Case {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"/inside.txt%00.png", 400, "bad path"}, {"/%00", 400, "bad path"},
        {"/link.txt", 404, "not found"},         {"/up/outside.txt", 404, "not found"},
        {"/alias.txt", 200, "inside"},  // a link that stays inside is served
    };
    for (auto& c : cases) {
        qeltest::HttpAnswer a = qeltest::HttpGet(server.port(), c.path);
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_EQ(a.body, c.body) << c.path;
    }
}

TEST(DevServer, BadFaultValuesAnswer400) {
    qeltest::TempDir dir("qel-devserver");
    qeltest::WriteFile(dir / "a.txt", "0123456789");
    qeltest::DevServer server(dir.path());
    // nan needs its own case because it compares false with any bound, so a plain "less than zero"
    // test lets it through. 1e400 is beyond the range of a double.
    for (const char* items : {"delay=-1", "delay=nan", "stall=-0.5", "stall=inf", "truncate=-5", "flip=-1",
                              "stallAfter=-2", "reset=-1", "delay=1e400"}) {
        qeltest::HttpAnswer a =
            qeltest::HttpGet(server.port(), std::string("/__qel/fault?path=/a.txt&") + items);
        EXPECT_EQ(a.status, 400) << items << ": " << a.body;
        EXPECT_NE(a.body.find("bad value for "), std::string::npos) << items << ": " << a.body;
    }
    // Valid values are stored for the path and act on a later plain request: truncate=3 leaves the
    // first three of the ten bytes.
    EXPECT_EQ(qeltest::HttpGet(server.port(), "/__qel/fault?path=/a.txt&delay=0.01&truncate=3").status, 200);
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/a.txt"), "012");

    // The command-line switches follow the same rules.
    const char* dirEnv = std::getenv("QEL_BINARY_DIR");
    // An environment variable that is set but empty counts as unset, and the path compiled in is
    // used.
    const std::string bin =
        std::string(dirEnv && *dirEnv ? dirEnv : QEL_BINARY_DIR) + "/apps/qel-devserver/qel-devserver";
    for (const char* sw : {"--delay -1", "--delay nan", "--stall inf", "--truncate -3", "--reset-after -1"}) {
        // timeout ends a server that took the bad value and went on serving. It then exits with
        // 124, which is also non-zero, so only the message check below tells that case from a
        // proper refusal.
        std::string cmd = "timeout 5 " + bin + " --root " + dir.str() + " --no-http " + sw + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        std::string out;
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        int rc = pclose(p);
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0) << sw;
        EXPECT_NE(out.find("bad value for "), std::string::npos) << sw << ": " << out;
    }
}

TEST(DevServer, CommandLineFaultsApplyPerPathAndGlobally) {
    qeltest::TempDir dir("qel-devserver");
    qeltest::WriteFile(dir / "a.txt", "0123456789");
    qeltest::WriteFile(dir / "b.txt", "abcdefghij");
    qeltest::DevServer server(dir.path(), {"--fault", "/a.txt:status=500", "--truncate", "4"});
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/a.txt"), "0123456789");  // the path's own faults win
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/b.txt"), "abcd");
    // Faults in the query replace the global truncate=4 for this one request. flip=1 inverts the
    // byte at index 1, 'b' (0x62 becomes 0x9d), and three bytes are left. The literal is split
    // because "c" would otherwise be read as part of the hex escape.
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/b.txt?flip=1&truncate=3"),
              "a\x9d"
              "c");
    server.ClearFaults();
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/b.txt"), "abcdefghij");
    // One fetch of a.txt and three of b.txt; ClearFaults adds nothing to the count, and the query
    // is not part of the path counted.
    EXPECT_EQ(server.Requests(), 4);
    EXPECT_EQ(server.Requests("/b.txt"), 3);
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/__qel/fault?path=/b.txt&nonsense=1"),
              "unknown fault nonsense");
}

}  // namespace
