#pragma once

#include <string>

namespace core {

// A double written out as decimal digits, for exact decimal rounding.
// value = (negative ? -1 : 1) * 0.d1d2d3... * 10^intDigits
struct Decimal {
    bool negative = false;
    std::string digits; // no leading zeros; empty for zero
    int intDigits = 0;  // digits before the decimal point (may be <= 0)

    // significant == 0: the shortest text that reads back as the same double;
    // otherwise that many significant digits (15 is what users see as "the value").
    static Decimal fromDouble(double v, int significant = 0);
    // Parses "[-]ddd[.ddd]"; returns false on anything else.
    static bool parse(const std::string &text, Decimal &out);

    bool isZero() const { return digits.empty(); }
    // Rounds half away from zero to `decimals` places after the point (may be negative).
    Decimal rounded(int decimals) const;
    // Digits before the point ("0" when none) and exactly `decimals` digits after it.
    std::string integerPart() const;
    std::string fractionPart(int decimals) const;
    double toDouble() const;
    // Plain text without exponent, shortest ("-12.5", "0.001", "1200").
    std::string toPlainString() const;

private:
    void normalize();
};

// Rounds half away from zero in decimal, so 1.005 -> 1.01 and 123.45 -> 123.5.
double roundDecimal(double v, int decimals);

} // namespace core
