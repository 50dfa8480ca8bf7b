// Composite formatting of "{0}", "{1,-8}", "{0:D2}", "{0:F3}", "{0:X8}" and
// "{{"/"}}", the syntax that scripts and data use. This is the only place
// that parses it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace qel {

// A bad format text: unbalanced braces, a bad index, an argument missing.
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class FormatArg {
  public:
    enum class Kind { Null, Bool, Int, UInt, Double, String };

    FormatArg() = default;
    FormatArg(std::nullptr_t) {}
    FormatArg(bool v) : kind_(Kind::Bool), i_(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> &&
                                            !std::is_same_v<T, bool> && !std::is_same_v<T, char>,
                                        int> = 0>
    FormatArg(T v) : kind_(Kind::Int), i_(static_cast<int64_t>(v)) {}
    template <
        class T,
        std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : kind_(Kind::UInt), u_(static_cast<uint64_t>(v)) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::Int), i_(static_cast<int64_t>(v)) {}
    FormatArg(char c) : kind_(Kind::String), s_(&c, 1), owned_(1, c) { s_ = owned_; }
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(float v) : kind_(Kind::Double), d_(v), isFloat_(true) {}
    FormatArg(const char* s) : kind_(s ? Kind::String : Kind::Null), s_(s ? s : "") {}
    FormatArg(std::string_view s) : kind_(Kind::String), s_(s) {}
    FormatArg(const std::string& s) : kind_(Kind::String), s_(s) {}
    FormatArg(const FormatArg& o) { *this = o; }
    FormatArg& operator=(const FormatArg& o) {
        kind_ = o.kind_;
        i_ = o.i_;
        u_ = o.u_;
        d_ = o.d_;
        isFloat_ = o.isFloat_;
        owned_ = o.owned_;
        s_ = o.s_.data() == o.owned_.data() ? std::string_view(owned_) : o.s_;
        return *this;
    }

    Kind kind() const { return kind_; }
    // The argument's text with no format item applied: integers in decimal,
    // booleans "True"/"False", floating point in the shortest round-trip form.
    std::string ToString() const;
    void AppendTo(std::string& out) const;
    // The text under a format string such as "D2", "F3", "N0", "X4", "0.00".
    std::string ToString(std::string_view formatString) const;

  private:
    Kind kind_ = Kind::Null;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double d_ = 0;
    bool isFloat_ = false;
    std::string_view s_;
    std::string owned_;
};

std::string Format(std::string_view fmt, std::span<const FormatArg> args);

template <class... Args>
std::string FormatWith(std::string_view fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return Format(fmt, std::span<const FormatArg>());
    } else {
        const FormatArg arr[] = {FormatArg(args)...};
        return Format(fmt, std::span<const FormatArg>(arr, sizeof...(Args)));
    }
}

}  // namespace qel
