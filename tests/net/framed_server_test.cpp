/*
 * Checks the two ways of configuring the framed test server: a script text that ParseFramedScript
 * turns into greetings and replies, and command-line switches that fill a FramedOptions. No server
 * is started.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "apps/qel-devserver/framed_server.h"

using qeldev::FramedOptions;
using qeldev::ParseFramedScript;

TEST(FramedScript, ParsesRulesAndPayloadKinds) {
    auto s = ParseFramedScript(
        "# greeting\n"
        "greet 100 text:welcome back\n"
        "\n"
        "on 1 2 hex:00ff10\n"
        "on 1 0x3 echo\n"
        "on 7 8 zeros:3\n"
        "on 9 9 -\n");
    ASSERT_EQ(s.greeting.size(), 1u);
    EXPECT_EQ(s.greeting[0], (qeldev::FramedFrame{100, "welcome back"}));
    // Replies are grouped by the type they answer, and both "on 1" lines are kept in the order
    // written.
    ASSERT_EQ(s.replies[1].size(), 2u);
    // The explicit length is needed because the payload begins with a zero byte.
    EXPECT_EQ(s.replies[1][0].payload, std::string("\x00\xff\x10", 3));
    EXPECT_EQ(s.replies[1][1].type, 3);
    EXPECT_TRUE(s.replies[1][1].echoPayload);
    EXPECT_EQ(s.replies[7][0].payload, std::string(3, '\0'));
    EXPECT_TRUE(s.replies[9][0].payload.empty());
}

TEST(FramedScript, BadLinesAreNamed) {
    // In order: an unknown verb, a type above 65535, an odd number of hex digits, an echo with no
    // request to repeat, a type that is no number, and an unknown payload kind.
    const char* bad[] = {"say 1 2 -",    "on 70000 1 -", "on 1 2 hex:abc",
                         "greet 1 echo", "on x 1 -",     "on 1 2 blob"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        try {
            // The comment put in front makes the bad line the second, which shows that comment
            // lines are counted too.
            ParseFramedScript(std::string("# ok\n") + line + "\n");
            FAIL() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
    }
}

TEST(FramedOptions, SwitchesFillTheOptions) {
    CLI::App app;
    FramedOptions o;
    qeldev::AddFramedOptions(app, o);
    const char* argv[] = {"qel-devserver",
                          "--framed-port",
                          "0",
                          "--framed-no-echo",
                          "--framed-split",
                          "1",
                          "--framed-close-mid-frame",
                          "2",
                          "--framed-stop-reading",
                          "--framed-host",
                          "::1"};
    app.parse(static_cast<int>(std::size(argv)), argv);
    EXPECT_EQ(o.port, 0);
    EXPECT_FALSE(o.echo);
    EXPECT_EQ(o.splitMax, 1);
    EXPECT_EQ(o.closeMidFrameAfter, 2);
    EXPECT_TRUE(o.stopReading);
    EXPECT_EQ(o.host, "::1");
    // Its switch was not given, so the default must survive the parse.
    EXPECT_FALSE(o.noAccept);
}
