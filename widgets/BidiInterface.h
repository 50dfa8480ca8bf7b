// Display of right-to-left text for labels and scripts: entity replacement,
// Arabic reshaping and bidirectional reordering, for plain text and for text
// carrying the UI toolkit's markup tags.
//
// Base levels: 0 left to right, 1 right to left, 2 automatic (first strong
// character). Any other level throws std::invalid_argument. Strings are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class BidiInterface {
  public:
    static std::string GetDisplay(std::string_view inputStr, int baseLevel = 2);
    static std::string GetBBCodeDisplay(std::string_view inputStr, int baseLevel = 2);
    static int GetBaseLevel(std::string_view inputStr);
    static int GetBBCodeBaseLevel(std::string_view inputStr);
    static int GetHtmlBaseLevel(std::string_view inputStr);

    // The steps, on UTF-16.

    // Drops carriage returns and turns the entities "&LRI;", "&RLM;", ... into
    // their control characters. `out` is replaced.
    static void ReplaceInputChar(std::u16string_view text, std::u16string& out);
    static std::u16string ReplaceInputChar(std::u16string_view text);
    // One line in visual order, appended to `out`.
    static void GetSingleLineDisplay(std::u16string_view line, int baseLevel, std::u16string& out);
    // Markup tags as [start, end) positions.
    static void FindBBCodeTags(std::u16string_view text, std::vector<std::pair<size_t, size_t>>& tags);
};
