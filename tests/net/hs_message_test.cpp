/*
 * Checks the text that HSMessage::ToString gives: a header with size and type, then the payload as
 * characters and as decimal byte values, set off by rule lines.
 */
#include <gtest/gtest.h>

#include "net/HSMessage.h"

namespace {

const std::string kRule = "********************************";

// An empty payload still leaves an empty line in both sections.
std::string Expected(const std::string& header, const std::string& chars, const std::string& numbers) {
    return header + " Data:\n" + kRule + "\n" + chars + "\n" + kRule + "\n" + numbers + "\n" + kRule + "\n";
}

}  // namespace

TEST(HSMessageText, ShowsHeaderCharactersAndNumbers) {
    struct Case {
        const char* name;
        HSMessage msg;
        std::string text;
    };
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += static_cast<char>('a' + i);
    // Long enough for two breaks: 11 numbers, then 10, then the last one alone.
    std::string twentyTwo(22, '\x01');
    const Case cases[] = {
        {"empty_payload", {0, 7, ""}, Expected("Size '0', Type '7'.", "", "")},
        {"short_payload", {2, 65535, "AB"}, Expected("Size '2', Type '65535'.", "AB", "65,66,")},
        // The first line holds eleven numbers, later lines ten.
        {"line_breaks",
         {12, 1, twelve},
         Expected("Size '12', Type '1'.", twelve, "97,98,99,100,101,102,103,104,105,106,107,\n108,")},
        {"second_break",
         {22, 1, twentyTwo},
         Expected("Size '22', Type '1'.", twentyTwo, "1,1,1,1,1,1,1,1,1,1,1,\n1,1,1,1,1,1,1,1,1,1,\n1,")},
        // Byte values are character codes: 0xE9 is U+00E9.
        {"high_bytes",
         {2, 3, std::string("\xE9\x00", 2)},
         Expected("Size '2', Type '3'.", std::string("\xC3\xA9\x00", 3), "233,0,")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.msg.ToString(), c.text);
    }
}
