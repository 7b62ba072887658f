// Doubles as text, for messages, reprs and the defaults of text signatures.
#pragma once

#include <string>

namespace trajex::py {

// Shortest text that reads back to the same double; exponent form below 1e-4
// and from 1e16 up. Python spells it as repr() does ("1e+16", "2.5e-05",
// "nan") for messages; Record as Path2D's repr shows its fields ("1e16",
// "2.5e-5", "NaN").
enum class FloatSpelling { Python, Record };
std::string format_double(double v, FloatSpelling spelling);

}  // namespace trajex::py
