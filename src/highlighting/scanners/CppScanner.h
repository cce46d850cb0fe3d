// The number recogniser of the C++ scanner.
#pragma once

#include <QStringView>

// Where numberStartsAt holds: "0x" hexadecimal digits with an optional
// hexadecimal fraction and binary exponent ("p"), "0b" binary digits, or
// decimal digits with a fraction and an exponent; apostrophes separate digits.
// Any suffix of letters, digits, "_" and apostrophes follows (u, l, f, z and
// user-defined literal suffixes).
qsizetype cppNumberEnd(QStringView text, qsizetype position);
