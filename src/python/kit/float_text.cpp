// Doubles as text: the spellings of Python's repr and of Path2D's repr.
#include "python/kit/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace trajex::py {

namespace {

// A finite magnitude's shortest round-trip digits and decimal exponent:
// value = d.ddd * 10^exponent.
struct Decimal {
    std::string digits;
    int exponent;
};

Decimal shortest_decimal(double magnitude) {
    char buf[64];
    const char* end =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific).ptr;
    const std::string_view sci(buf, static_cast<size_t>(end - buf));  // d[.ddd]e[+-]dd[d]
    const size_t e = sci.find('e');
    Decimal d{{}, 0};
    for (char c : sci.substr(0, e))
        if (c != '.') d.digits += c;
    std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), d.exponent);
    if (sci[e + 1] == '-') d.exponent = -d.exponent;
    return d;
}

// d.ddde+XX (Python: at least two exponent digits and a plus sign) or d.ddde-X.
void write_exponent_form(std::string& out, const Decimal& d, bool python) {
    out += d.digits[0];
    if (d.digits.size() > 1) out.append(".").append(d.digits, 1);
    const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
    out += d.exponent < 0 ? "e-" : python ? "e+" : "e";
    if (python && magnitude < 10) out += '0';
    out += std::to_string(magnitude);
}

// 0.000ddd, or ddd.ddd with at least one digit after the point.
void write_positional_form(std::string& out, const Decimal& d) {
    // appends only: GCC 12 warns (wrongly) about the copies of string sums here
    if (d.exponent < 0) {
        out.append("0.").append(static_cast<size_t>(-d.exponent - 1), '0').append(d.digits);
        return;
    }
    const size_t whole = static_cast<size_t>(d.exponent) + 1;
    if (d.digits.size() <= whole)
        out.append(d.digits).append(whole - d.digits.size(), '0').append(".0");
    else
        out.append(d.digits, 0, whole).append(".").append(d.digits, whole);
}

}  // namespace

std::string format_double(double v, FloatSpelling spelling) {
    const bool python = spelling == FloatSpelling::Python;
    if (std::isnan(v)) return python ? "nan" : "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    std::string out = std::signbit(v) ? "-" : "";
    const Decimal d = shortest_decimal(std::fabs(v));
    if (d.exponent < -4 || d.exponent >= 16)
        write_exponent_form(out, d, python);
    else
        write_positional_form(out, d);
    return out;
}

}  // namespace trajex::py
