/*
 * Expands composite format texts: literal runs are copied, each item is parsed, and the argument
 * it names supplies the text, which is then padded. An argument renders itself in its plain form
 * or under a specifier, and a specifier that is not one letter with optional digits is read as a
 * digit pattern. The numeric helpers let printf or to_chars produce the digits and then reshape
 * them. Malformed text and unsupported specifiers end in a FormatError, so the caller gets no
 * partial output.
 */
#include "support/StringFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qel {

namespace {

// Index, alignment and precision of a format item: texts come from servers and
// translations, so each is bounded (and the output with them) before it is used.
constexpr int kMaxItemNumber = 1000000;

// Marked noreturn because the parser goes straight on after calling it, relying on the condition
// it has just ruled out.
[[noreturn]] void BadText() {
    throw FormatError("Input string was not in a correct format.");
}
[[noreturn]] void BadSpecifier() {
    throw FormatError("Format specifier was invalid.");
}

// printf of one value into a string sized to the whole result.
template <class... Args>
std::string Print(const char* fmt, Args... args) {
    // The first call only measures. The second needs room for the terminator as well, which lands
    // on the string's own closing null.
    int len = std::snprintf(nullptr, 0, fmt, args...);
    if (len <= 0) return {};
    std::string s(static_cast<size_t>(len), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

// Leading zeros up to `width` characters, in one step.
void ZeroPad(std::string& s, size_t width, size_t at = 0) {
    if (s.size() < width) s.insert(at, width - s.size(), '0');
}

std::string Pad(std::string s, int alignment) {
    // Negating is fine for any alignment the parser lets through, since it is bounded by
    // kMaxItemNumber. A negative width pads on the right: "ab" at -4 becomes "ab" and two blanks.
    // Longer text is never cut.
    size_t width = static_cast<size_t>(alignment < 0 ? -alignment : alignment);
    if (s.size() >= width) return s;
    if (alignment < 0) return s + std::string(width - s.size(), ' ');
    return std::string(width - s.size(), ' ') + s;
}

// Expects digits without a sign, since every character counts towards the groups of three. A comma
// follows a digit when the number of characters left is a multiple of three: in "1234567" that is
// after the 1 (six left) and the 4 (three left).
std::string Group(const std::string& digits) {
    std::string out;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[static_cast<size_t>(i)];
        int left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return out;
}

// Fixed notation with `decimals` digits, rounding half away from zero.
std::string Fixed(double v, int decimals, bool grouped) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    double r = v;
    // printf rounds half to even on the binary value; nudge exact halves away from zero.
    double scale = std::pow(10.0, decimals);
    // Below 1e15 a double still has room for the fraction, so adding 0.5 and flooring is
    // meaningful; larger values go to printf unchanged. For 0.125 with two decimals, 12.5 becomes
    // 13 and the result is 0.13, where printf alone would give 0.12. Working on the magnitude and
    // restoring the sign makes -0.125 give -0.13.
    if (decimals <= 15 && std::fabs(v) * scale < 1e15) {
        double scaled = std::fabs(v) * scale;
        double rounded = std::floor(scaled + 0.5);
        r = std::copysign(rounded / scale, v);
    }
    std::string s = Print("%.*f", decimals, r);
    // A small negative value can round to nothing but zeros, and its sign is then dropped: -0.001
    // with two decimals gives "0.00".
    if (s == "-0" || (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos))
        s.erase(0, 1);
    if (!grouped) return s;
    // The sign and the fraction are set aside so that only integer digits reach Group: -1234.5
    // with one decimal gives "-1,234.5".
    bool neg = s[0] == '-';
    std::string body = neg ? s.substr(1) : s;
    auto dot = body.find('.');
    std::string ip = body.substr(0, dot), fp = dot == std::string::npos ? "" : body.substr(dot);
    return (neg ? "-" : "") + Group(ip) + fp;
}

// Shortest round-trip text in the general form: plain notation for
// exponents from -5 to 14, otherwise d.dddE+XX.
std::string General(double v, bool isFloat) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    char buf[64];
    // A float must be converted as a float. Its widened double needs more digits to round-trip, so
    // 0.1f would not come out as "0.1".
    auto res =
        isFloat ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
                : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    auto e = sci.find('e');
    std::string mant = sci.substr(0, e);
    int exp = std::atoi(sci.c_str() + e + 1);
    // From here the number is a row of digits and an exponent, and only the position of the point
    // is still to be decided. 1234.5 arrives as "12345" with exponent 3.
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    std::string out;
    if (exp >= -5 && exp < 15) {
        // Three placements of the point: 0.00012 (digits "12", exponent -4) gets three zeros after
        // "0."; 1500 (digits "15", exponent 3) gets two zeros appended; 1234.5 is split after its
        // fourth digit.
        if (exp < 0) {
            out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exp + 1) {
            out = digits + std::string(static_cast<size_t>(exp + 1) - digits.size(), '0');
        } else {
            out = digits.substr(0, static_cast<size_t>(exp + 1)) + "." +
                  digits.substr(static_cast<size_t>(exp + 1));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char eb[16];
        std::snprintf(eb, sizeof eb, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        out += eb;
    }
    return neg ? "-" + out : out;
}

std::string Scientific(double v, int decimals, bool upper) {
    std::string s = Print("%.*e", decimals, v);
    auto e = s.find('e');
    // printf writes at least two exponent digits, while this form has at least three, so the
    // exponent is written anew: 1.23e+03 becomes 1.23E+003.
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        int exp = std::atoi(s.c_str() + e + 1);
        char eb[16];
        std::snprintf(eb, sizeof eb, "%c%c%03d", upper ? 'E' : 'e', exp < 0 ? '-' : '+',
                      exp < 0 ? -exp : exp);
        s = mant + eb;
    }
    return s;
}

// Custom numeric patterns such as "0.00", "#,##0", "00", "0.##".
std::string Custom(double v, std::string_view pat) {
    std::string p(pat);
    bool percent = p.find('%') != std::string::npos;
    if (percent) v *= 100;
    auto dot = p.find('.');
    std::string ip = p.substr(0, dot), fp = dot == std::string::npos ? "" : p.substr(dot + 1);
    // Zeros in the pattern set the minimum digit counts, and zeros and hashes after the point
    // together set the maximum. "0.##" therefore has a minimum of 0 and a maximum of 2 decimals:
    // 2.5 is first printed as "2.50" and then trimmed to "2.5".
    int minInt = 0, minFrac = 0, maxFrac = 0;
    bool grouped = ip.find(',') != std::string::npos;
    for (char c : ip)
        if (c == '0') ++minInt;
    for (char c : fp) {
        if (c == '0') {
            ++minFrac;
            ++maxFrac;
        } else if (c == '#') {
            ++maxFrac;
        }
    }
    std::string s = Fixed(v, maxFrac, false);
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.erase(0, 1);
    auto d = s.find('.');
    std::string is = s.substr(0, d), fs = d == std::string::npos ? "" : s.substr(d + 1);
    while (static_cast<int>(fs.size()) > minFrac && !fs.empty() && fs.back() == '0') fs.pop_back();
    // A pattern without a zero before the point shows no leading zero, so 0.5 under "#.##" gives
    // ".5".
    if (is == "0" && minInt == 0) is.clear();
    // Padding has to precede grouping, so that the added zeros are counted into the groups: 5
    // under "0,000" becomes "0005" and then "0,005".
    ZeroPad(is, static_cast<size_t>(minInt));
    if (grouped) is = Group(is);
    std::string out = is;
    if (!fs.empty()) out += "." + fs;
    if (out.empty()) out = "0";
    if (percent) out += "%";
    // Literal text around the digits (prefix/suffix) is kept.
    size_t first = p.find_first_of("0#"), last = p.find_last_of("0#%");
    std::string prefix = first == std::string::npos ? "" : p.substr(0, first);
    std::string suffix = last == std::string::npos ? "" : p.substr(last + 1);
    std::erase(prefix, ',');
    return prefix + (neg && out.find_first_not_of("0.,%") != std::string::npos ? "-" : "") + out + suffix;
}

}  // namespace

std::string FormatArg::ToString() const {
    switch (kind_) {
        case Kind::Null:
            return {};
        case Kind::Bool:
            return i_ ? "True" : "False";
        case Kind::Int:
            return std::to_string(i_);
        case Kind::UInt:
            return std::to_string(u_);
        case Kind::Double:
            return General(d_, isFloat_);
        case Kind::String:
            return std::string(s_);
    }
    return {};
}

void FormatArg::AppendTo(std::string& out) const {
    switch (kind_) {
        case Kind::String:
            out.append(s_);
            return;
        case Kind::Int:
        case Kind::UInt: {
            // The longest 64-bit value takes 20 characters with its sign, so the buffer always
            // suffices. to_chars writes no terminator, hence the explicit end in the append.
            char buf[24];
            auto r = kind_ == Kind::Int ? std::to_chars(buf, buf + sizeof buf, i_)
                                        : std::to_chars(buf, buf + sizeof buf, u_);
            out.append(buf, r.ptr);
            return;
        }
        default:
            out += ToString();
    }
}

std::string FormatArg::ToString(std::string_view f) const {
    // Texts, booleans and null ignore the specifier, so "{0:D2}" with a string argument prints the
    // string as it is.
    if (f.empty() || kind_ == Kind::String || kind_ == Kind::Null || kind_ == Kind::Bool) return ToString();
    char spec = f[0];
    bool standard = (std::isalpha(static_cast<unsigned char>(spec)) != 0) &&
                    (f.size() == 1 || f.substr(1).find_first_not_of("0123456789") == std::string_view::npos);
    // -1 marks an omitted precision, which keeps "F" (two decimals) apart from "F0" (none). The
    // limit is tested after each digit, so the accumulating int cannot overflow.
    int precision = -1;
    if (standard && f.size() > 1) {
        precision = 0;
        for (char d : f.substr(1)) {
            precision = precision * 10 + (d - '0');
            if (precision > kMaxItemNumber) BadSpecifier();
        }
    }
    bool integral = kind_ == Kind::Int || kind_ == Kind::UInt;
    // Only the floating-point forms and patterns use this conversion; D and X work on the stored
    // integer and keep all its digits.
    double dv = kind_ == Kind::Int    ? static_cast<double>(i_)
                : kind_ == Kind::UInt ? static_cast<double>(u_)
                                      : d_;
    if (!standard) return Custom(dv, f);
    switch (spec) {
        case 'D':
        case 'd': {
            if (!integral) BadSpecifier();
            bool neg = kind_ == Kind::Int && i_ < 0;
            // Negating the smallest int64 directly would overflow. Adding 1 first keeps the
            // negation in range, and the missing 1 is restored in unsigned arithmetic.
            uint64_t mag = kind_ == Kind::UInt ? u_
                           : neg               ? static_cast<uint64_t>(-(i_ + 1)) + 1
                                               : static_cast<uint64_t>(i_);
            std::string digits = neg ? "-" + std::to_string(mag) : std::to_string(mag);
            // The precision counts digits only, so a minus sign widens the field by one and moves
            // the insertion point behind it: -5 under "D3" gives "-005".
            if (precision > 0) ZeroPad(digits, static_cast<size_t>(precision) + neg, neg);
            return digits;
        }
        case 'X':
        case 'x': {
            if (!integral) BadSpecifier();
            // The argument stores signed values as 64 bits without their original width. Those
            // that fit 32 bits are shown as 32 bits, so -1 gives FFFFFFFF instead of sixteen
            // digits.
            uint64_t u = kind_ == Kind::UInt ? u_
                         : (i_ >= INT32_MIN && i_ <= INT32_MAX)
                             ? static_cast<uint32_t>(static_cast<int32_t>(i_))
                             : static_cast<uint64_t>(i_);
            std::string s = Print(spec == 'X' ? "%llX" : "%llx", static_cast<unsigned long long>(u));
            if (precision > 0) ZeroPad(s, static_cast<size_t>(precision));
            return s;
        }
        case 'F':
        case 'f':
            return Fixed(dv, precision < 0 ? 2 : precision, false);
        case 'N':
        case 'n':
            return Fixed(dv, precision < 0 ? 2 : precision, true);
        case 'P':
        case 'p':
            // The value is a ratio: 0.125 under "P" gives "12.50 %".
            return Fixed(dv * 100, precision < 0 ? 2 : precision, true) + " %";
        case 'E':
        case 'e':
            return Scientific(dv, precision < 0 ? 6 : precision, spec == 'E');
        case 'G':
        case 'g':
        case 'R':
        case 'r':
            if (integral) return ToString();
            if (precision > 0) return Print("%.*G", precision, dv);
            return General(dv, isFloat_);
        default:
            BadSpecifier();
    }
}

// Each pass handles one escape, one literal run or one whole item, and always leaves the position
// past what it consumed. Doubled braces are recognised before an item is parsed, and a single
// closing brace outside an item is an error.
std::string Format(std::string_view fmt, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(fmt.size() + 16 * args.size());
    size_t i = 0, n = fmt.size();
    while (i < n) {
        char c = fmt[i];
        if (c == '}') {
            if (i + 1 < n && fmt[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            BadText();
        }
        if (c != '{') {
            size_t next = i;
            while (next < n && fmt[next] != '{' && fmt[next] != '}') ++next;
            out.append(fmt.substr(i, next - i));
            i = next;
            continue;
        }
        if (i + 1 < n && fmt[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        // {index[,alignment][:format]}
        ++i;
        size_t idx = 0;
        bool any = false;
        while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
            idx = idx * 10 + static_cast<size_t>(fmt[i] - '0');
            // Tested per digit, so a long run of digits is refused before the number can wrap
            // round to a valid index.
            if (idx > kMaxItemNumber) BadText();
            ++i;
            any = true;
        }
        if (!any) BadText();
        while (i < n && fmt[i] == ' ') ++i;
        int alignment = 0;
        if (i < n && fmt[i] == ',') {
            ++i;
            while (i < n && fmt[i] == ' ') ++i;
            bool neg = false;
            if (i < n && fmt[i] == '-') {
                neg = true;
                ++i;
            }
            bool digits = false;
            while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
                alignment = alignment * 10 + (fmt[i] - '0');
                if (alignment > kMaxItemNumber) BadText();
                ++i;
                digits = true;
            }
            if (!digits) BadText();
            if (neg) alignment = -alignment;
            while (i < n && fmt[i] == ' ') ++i;
        }
        std::string spec;
        if (i < n && fmt[i] == ':') {
            ++i;
            // The specifier ends at the first closing brace, with no escapes inside it. "{0:D2}}}"
            // is therefore an item followed by an escaped brace.
            while (i < n && fmt[i] != '}') {
                if (fmt[i] == '{') BadText();
                spec += fmt[i++];
            }
        }
        if (i >= n || fmt[i] != '}') BadText();
        ++i;
        // Checked only once the item is complete, so a syntax error in it is reported ahead of a
        // missing argument.
        if (idx >= args.size())
            throw FormatError(
                "Index (zero based) must be greater than or equal to zero and less than the size of the "
                "argument list.");
        const FormatArg& a = args[idx];
        // The plain "{0}" writes straight into the output and needs no temporary string for texts
        // and integers. With 7, "{0,5:D2}" takes the other path: "07" is padded to three blanks
        // and "07".
        if (spec.empty() && alignment == 0) {
            a.AppendTo(out);
        } else {
            out += Pad(spec.empty() ? a.ToString() : a.ToString(spec), alignment);
        }
    }
    return out;
}

}  // namespace qel
