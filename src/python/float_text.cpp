// Doubles as text: the spellings of Python's repr and of Path2D's repr.
#include "python/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace trajex::py {

// Rebuilds the digits that to_chars gives in scientific form into one of three layouts. The sign
// comes off first, then the mantissa digits lose their point and the exponent is read as a number.
// That exponent picks exponent form, a fraction below 1, or a number with a point. NaN and
// infinities return early because they have no digits to split.
std::string format_double(double v, FloatSpelling spelling) {
    const bool python = spelling == FloatSpelling::Python;
    if (std::isnan(v)) return python ? "nan" : "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    std::string_view sci(buf, static_cast<size_t>(end - buf));  // [-]d[.ddd]e[+-]dd[d]
    std::string out;
    if (sci.front() == '-') {
        out = "-";
        sci.remove_prefix(1);
    }
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    const bool negative_exponent = sci[e + 1] == '-';
    int magnitude = 0;
    std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), magnitude);
    const int exp = negative_exponent ? -magnitude : magnitude;
    // Fixed notation covers exponents -4 to 15: 0.0001 stays as it is, while 1e16 takes an
    // exponent.
    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += negative_exponent ? "e-" : python ? "e+" : "e";
        if (python && magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exp < 0) {
        // 0.00025 has digits 25 and exponent -4, so three zeros follow the point.
        out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
    } else {
        const size_t whole = static_cast<size_t>(exp) + 1;
        // 1500 has digits 15 and whole 4, giving 1500.0; 12.5 has digits 125 and whole 2, so it
        // splits after 12.
        if (digits.size() <= whole)
            out += digits + std::string(whole - digits.size(), '0') + ".0";
        else
            out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return out;
}

}  // namespace trajex::py
