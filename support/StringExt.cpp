/*
 * Parses integers with a fallback value and cuts substrings by UTF-16 position. The UTF-8
 * overloads decode the whole text, cut it as UTF-16 and encode the piece again, while the UTF-16
 * overload goes straight to the cut. The helpers report bad input by throwing, and one wrapper
 * around the substring methods turns the exception into a log line and an empty result. Nothing is
 * kept between calls.
 */
#include "support/StringExt.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "support/QELLog.h"

namespace {

template <class T>
T ParseInt(const std::string& str, T def) {
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first. It
    // must then consume all that remains: " 42 " gives 42, while "42x", "+-5", a lone "+" and a
    // value too large for T give the default.
    std::string_view t(str);
    size_t first = t.find_first_not_of(" \t\r\n"), last = t.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos) return def;
    t = t.substr(first, last - first + 1);
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    T v{};
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && p == t.data() + t.size() ? v : def;
}

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

std::u16string FromUtf8(const std::string& s) {
    std::u16string out;
    // A unit written here takes at least one input byte, so this reservation covers the whole
    // result.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80)
            cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, n = 3;
        else if ((c & 0xF8) == 0xF0)
            cp = c & 0x07, n = 4;
        else
            throw std::invalid_argument("text is not UTF-8");
        // Must come before the continuation bytes are read, or a sequence cut off by the end of
        // the text would be read past it.
        if (i + n > s.size()) throw std::invalid_argument("text is not UTF-8");
        for (size_t k = 1; k < n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) throw std::invalid_argument("text is not UTF-8");
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) throw std::invalid_argument("text is not UTF-8");
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here: its upper bits, 0x3D, give 0xD83D and its low ten bits,
            // 0x200, give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string ToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // The second half is consumed by the increment inside the sum, so the loop does not meet
        // it again as a lone half.
        if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1]))
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (IsHigh(s[i]) || IsLow(s[i]))
            cp = 0xFFFD;  // a lone half cannot be written as UTF-8
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string Cut(const std::u16string& str, int start, std::optional<int> lengthIn) {
    // 64-bit sums: scripts pass the largest int as "to the end".
    const bool bounded = lengthIn.has_value();
    int64_t length = lengthIn.value_or(0);
    const int64_t len = static_cast<int64_t>(str.size());
    while (true) {
        // Tested on every pass, because skipping a lone half below shortens the length and can
        // make it negative.
        if (start < 0 || (bounded && length < 0)) throw std::out_of_range("index or length is negative");
        if (start >= len) return {};
        if (!IsLow(str[start])) break;
        // The start is the second half of a pair: take the whole pair (or,
        // for a half without its first, skip it).
        if (start > 0 && IsHigh(str[start - 1])) {
            // The length grows by one so that the end stays where the caller put it. In "a", high,
            // low, "b", a cut at 2 of length 1 becomes one at 1 of length 2, the whole pair.
            --start;
            ++length;
        } else {
            ++start;
            --length;
        }
    }
    if (!bounded || start + length >= len) return str.substr(static_cast<size_t>(start));
    int64_t n = length;
    // A low half just past the end means the last unit is given up: with the same text, a cut at 0
    // of length 2 returns only "a".
    if (n > 0 && IsLow(str[static_cast<size_t>(start + n)])) --n;
    return str.substr(static_cast<size_t>(start), static_cast<size_t>(n));
}

}  // namespace

int32_t StringExt::ToInt32(const std::string& str, int32_t defaultValue) {
    return ParseInt(str, defaultValue);
}
int64_t StringExt::ToInt64(const std::string& str, int64_t defaultValue) {
    return ParseInt(str, defaultValue);
}

namespace {

template <class Text, class Run>
Text Guarded(Run&& run) {
    // Text cannot be deduced from the callable, so callers name it; it also supplies the empty
    // value returned after a failure.
    try {
        return run();
    } catch (const std::exception& e) {
        QELLog::Error("SafeSubstring", "{0}", e.what());
        return {};
    }
}

}  // namespace

std::u16string StringExt::SafeSubstring(const std::u16string& str, int startIndex,
                                        std::optional<int> length) {
    return Guarded<std::u16string>([&] { return Cut(str, startIndex, length); });
}

std::string StringExt::SafeSubstring(const std::string& str, int startIndex) {
    // The whole text is decoded before the cut, so a bad byte outside the requested range also
    // gives an empty result.
    return Guarded<std::string>([&] { return ToUtf8(Cut(FromUtf8(str), startIndex, std::nullopt)); });
}

std::string StringExt::SafeSubstring(const std::string& str, int startIndex, int length) {
    return Guarded<std::string>([&] { return ToUtf8(Cut(FromUtf8(str), startIndex, length)); });
}
