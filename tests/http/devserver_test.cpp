// The content side of qel-devserver: what the fault tests rely on.
#include <gtest/gtest.h>

#include "common/ChildProcess.h"
#include "common/DevServer.h"
#include "common/TempDir.h"

namespace {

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

TEST(DevServer, CommandLineFaultsApplyPerPathAndGlobally) {
    qeltest::TempDir dir("qel-devserver");
    qeltest::WriteFile(dir / "a.txt", "0123456789");
    qeltest::WriteFile(dir / "b.txt", "abcdefghij");
    qeltest::DevServer server(dir.path(), {"--fault", "/a.txt:status=500", "--truncate", "4"});
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/a.txt"), "0123456789");  // the path's own faults win
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/b.txt"), "abcd");
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/b.txt?flip=1&truncate=3"),
              "a\x9d"
              "c");
    server.ClearFaults();
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/b.txt"), "abcdefghij");
    EXPECT_EQ(server.Requests(), 4);
    EXPECT_EQ(server.Requests("/b.txt"), 3);
    EXPECT_EQ(qeltest::HttpGetBody(server.port(), "/__qel/fault?path=/b.txt&nonsense=1"),
              "unknown fault nonsense");
}

}  // namespace
