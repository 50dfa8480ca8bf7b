/*
 * Converts between decimal text, a 96-bit coefficient held in three 32-bit words, and double. Work
 * on the coefficient happens in one 128-bit integer, joined by Coefficient(). Parse keeps the
 * scale as written so that ToString can give back trailing zeros; only the equality operator
 * levels differing scales.
 */
#include "support/Decimal.h"

#include <charconv>
#include <stdexcept>

namespace qel {

namespace {

using u128 = unsigned __int128;
constexpr u128 MAX_COEFFICIENT = (u128(1) << 96) - 1;

u128 Coefficient(const Decimal& d) {
    return (u128(d.hi()) << 64) | (u128(d.mid()) << 32) | d.lo();
}

}  // namespace

Decimal::Decimal(int64_t value) {
    negative_ = value < 0;
    // Negating after the cast to unsigned is well defined even for INT64_MIN, whose magnitude 2^63
    // does not fit an int64_t.
    uint64_t mag = negative_ ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    lo_ = static_cast<uint32_t>(mag);
    mid_ = static_cast<uint32_t>(mag >> 32);
}

Decimal Decimal::FromParts(uint32_t lo, uint32_t mid, uint32_t hi, bool negative, int scale) {
    if (scale < 0 || scale > MAX_SCALE) throw std::invalid_argument("Decimal scale out of range");
    Decimal d;
    d.lo_ = lo;
    d.mid_ = mid;
    d.hi_ = hi;
    d.negative_ = negative;
    d.scale_ = static_cast<uint8_t>(scale);
    return d;
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    u128 coefficient = 0;
    int digits = 0, scale = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // A point needs a digit before it, and a second point falls through to the digit test, so
        // ".5" and "1.2.3" are both refused.
        if (c == '.' && !point && digits > 0) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        coefficient = coefficient * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so the value multiplied by ten is at most 2^96 - 1 and the
        // 128-bit integer cannot wrap.
        if (coefficient > MAX_COEFFICIENT) return std::nullopt;
        ++digits;
        if (point) ++scale;
    }
    // Refuses "", "-" and "5." as well as too many decimals.
    if (digits == 0 || (point && scale == 0) || scale > MAX_SCALE) return std::nullopt;
    return FromParts(static_cast<uint32_t>(coefficient), static_cast<uint32_t>(coefficient >> 32),
                     static_cast<uint32_t>(coefficient >> 64), negative, scale);
}

std::string Decimal::ToString() const {
    std::string digits;
    for (u128 c = Coefficient(*this); c != 0; c /= 10) digits.insert(digits.begin(), char('0' + int(c % 10)));
    // Keeps a digit before the point: coefficient 5 with scale 3 is padded to "0005" and then
    // becomes "0.005". A zero coefficient arrives here with no digits and gets its "0" the same
    // way.
    if (digits.size() <= scale_) digits.insert(0, scale_ + 1 - digits.size(), '0');
    if (scale_ > 0) digits.insert(digits.size() - scale_, 1, '.');
    if (negative_ && !IsZero()) digits.insert(0, 1, '-');
    return digits;
}

double Decimal::ToDouble() const {
    // Through the text, so the result is the correctly rounded double.
    std::string text = ToString();
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

bool operator==(const Decimal& a, const Decimal& b) {
    u128 ca = Coefficient(a), cb = Coefficient(b);
    // Settled before the signs are compared, so that 0 equals -0 at any scale.
    if (ca == 0 || cb == 0) return ca == cb;
    if (a.negative_ != b.negative_) return false;
    // Bring both to the smaller scale; a coefficient that does not divide
    // evenly has digits the other lacks.
    int sa = a.scale_, sb = b.scale_;
    // For 1.50 and 1.5, 150 at scale 2 becomes 15 at scale 1 and matches; for 1.25 and 1.5, 125
    // leaves a remainder and the answer is false.
    for (; sa > sb; --sa) {
        if (ca % 10 != 0) return false;
        ca /= 10;
    }
    for (; sb > sa; --sb) {
        if (cb % 10 != 0) return false;
        cb /= 10;
    }
    return ca == cb;
}

}  // namespace qel
