/*
 * Turns a double into decimal digits plus a point position, rounds on those digits and converts
 * back, so ties are decided on the decimal text and not on the binary value. Values come in
 * through fromDouble or parse, which both end in normalize; rounding, zero tests and text output
 * count on that canonical form.
 */
#include "Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace core {

// Dropping a leading zero moves the point, dropping a trailing one does not: "00120" with
// intDigits 3 becomes "12" with 1, which is 1.2. Zero ends up with no digits and no sign.
void Decimal::normalize()
{
    std::size_t lead = 0;
    while (lead < digits.size() && digits[lead] == '0')
        ++lead;
    digits.erase(0, lead);
    intDigits -= static_cast<int>(lead);
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty()) {
        intDigits = 0;
        negative = false;
    }
}

Decimal Decimal::fromDouble(double v, int significant)
{
    Decimal d;
    // NaN and the infinities come back as zero too, which is why roundDecimal tests for them
    // first.
    if (!std::isfinite(v) || v == 0.0)
        return d;
    char buf[64];
    std::to_chars_result r;
    if (significant <= 0)
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    else
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, significant - 1);
    std::string s(buf, r.ptr);
    std::size_t i = 0;
    if (s[i] == '-') {
        d.negative = true;
        ++i;
    }
    const auto e = s.find('e');
    for (; i < e; ++i)
        if (s[i] != '.')
            d.digits.push_back(s[i]);
    // The exponent counts from after the first digit, intDigits from before it, hence the + 1:
    // 0.00125 prints as 1.25e-03 and gives "125" with -2.
    d.intDigits = std::atoi(s.c_str() + e + 1) + 1;
    d.normalize();
    return d;
}

// Also accepts a leading plus, "5." and ".5"; blanks and exponents fail, and out is written only
// on success.
bool Decimal::parse(const std::string &text, Decimal &out)
{
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        d.negative = text[i] == '-';
        ++i;
    }
    bool seenPoint = false, seenDigit = false;
    int intCount = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            d.digits.push_back(c);
            seenDigit = true;
            if (!seenPoint)
                ++intCount;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            return false;
        }
    }
    if (!seenDigit)
        return false;
    d.intDigits = intCount;
    d.normalize();
    out = d;
    return true;
}

Decimal Decimal::rounded(int decimals) const
{
    Decimal d = *this;
    if (d.isZero())
        return d;
    // Pad with leading zeros so the cut position is inside the digit string.
    int keep = d.intDigits + decimals; // digits kept
    // The first stored digit lies beyond the rounding digit, so the value is under half a unit:
    // 0.04 to 0 places is 0.
    if (keep < 0)
        return Decimal{};
    if (keep >= static_cast<int>(d.digits.size()))
        return d;
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int j = keep - 1;
        while (j >= 0 && d.digits[static_cast<std::size_t>(j)] == '9') {
            d.digits[static_cast<std::size_t>(j)] = '0';
            --j;
        }
        if (j >= 0) {
            ++d.digits[static_cast<std::size_t>(j)];
        } else {
            // Either all kept digits were 9 or none was kept: 9.96 to one place goes from "99"
            // over "00" to "100" with intDigits 2, and 0.6 to 0 places becomes 1.
            d.digits.insert(d.digits.begin(), '1');
            ++d.intDigits;
        }
    }
    d.normalize();
    return d;
}

std::string Decimal::integerPart() const
{
    if (intDigits <= 0)
        return "0";
    std::string s = digits.substr(0, static_cast<std::size_t>(std::min<int>(intDigits, static_cast<int>(digits.size()))));
    s.append(static_cast<std::size_t>(std::max<int>(0, intDigits - static_cast<int>(digits.size()))), '0');
    return s;
}

// Cuts off without rounding; positions outside the stored digits read as 0, so 0.00125 to 4 places
// gives "0012".
std::string Decimal::fractionPart(int decimals) const
{
    std::string s;
    for (int k = 0; k < decimals; ++k) {
        const int idx = intDigits + k; // index into digits
        if (idx >= 0 && idx < static_cast<int>(digits.size()))
            s.push_back(digits[static_cast<std::size_t>(idx)]);
        else
            s.push_back('0');
    }
    return s;
}

std::string Decimal::toPlainString() const
{
    if (isZero())
        return "0";
    std::string s = negative ? "-" : "";
    s += integerPart();
    const int frac = static_cast<int>(digits.size()) - intDigits;
    if (frac > 0)
        s += "." + fractionPart(frac);
    return s;
}

double Decimal::toDouble() const
{
    const std::string s = toPlainString();
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

double roundDecimal(double v, int decimals)
{
    if (!std::isfinite(v))
        return v;
    return Decimal::fromDouble(v).rounded(decimals).toDouble();
}

} // namespace core
