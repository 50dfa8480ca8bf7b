// Fixed settings of the Arabic reshaper.
#pragma once

struct ArabicConfig {
    static constexpr const char* language = "Arabic";
    // Read twice: when the letter table is filled, and again in the reshaping loop for
    // U+08D4..U+08FF, which lie outside that table.
    static constexpr bool delete_harakat = true;
    static constexpr bool shift_harakat_position = false;
    static constexpr bool delete_tatweel = false;
    static constexpr bool support_zwj = true;
    static constexpr bool use_unshaped_instead_of_isolated = false;
    static constexpr bool support_ligatures = true;
};
