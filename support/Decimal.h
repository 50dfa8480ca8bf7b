// A 128-bit decimal number: a 96-bit unsigned coefficient, a sign and a
// scale (a power of ten from 0 to 28 dividing the coefficient), the layout
// of the .NET decimal. The scale is part of the value's text, so 1.50 and 1.5
// print differently but compare equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

class Decimal {
  public:
    static constexpr int MAX_SCALE = 28;

    Decimal() = default;
    Decimal(int64_t value);
    // Throws std::invalid_argument for a scale above MAX_SCALE.
    static Decimal FromParts(uint32_t lo, uint32_t mid, uint32_t hi, bool negative, int scale);
    // The invariant-culture text form: an optional '-', digits and an
    // optional '.' with digits ("-12.340"). Returns nothing for any other
    // text, for a coefficient beyond 96 bits or for more than 28 decimals.
    static std::optional<Decimal> Parse(std::string_view text);

    // The invariant-culture text, keeping the scale's trailing zeros
    // ("1.50", "0.005", "-3"). Zero never carries a sign.
    std::string ToString() const;
    double ToDouble() const;

    uint32_t lo() const { return lo_; }
    uint32_t mid() const { return mid_; }
    uint32_t hi() const { return hi_; }
    bool negative() const { return negative_; }
    int scale() const { return scale_; }
    bool IsZero() const { return lo_ == 0 && mid_ == 0 && hi_ == 0; }

    // Numeric equality: 1.5 == 1.50, 0 == -0.
    friend bool operator==(const Decimal& a, const Decimal& b);
    // Same coefficient, sign and scale (the same text).
    bool SameRepresentation(const Decimal& o) const {
        return lo_ == o.lo_ && mid_ == o.mid_ && hi_ == o.hi_ && negative_ == o.negative_ &&
               scale_ == o.scale_;
    }

  private:
    uint32_t lo_ = 0, mid_ = 0, hi_ = 0;
    bool negative_ = false;
    uint8_t scale_ = 0;
};

}  // namespace qel
