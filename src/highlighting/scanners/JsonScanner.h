// The number recogniser of the JSON and CSON scanner.
#pragma once

#include <QStringView>

// From a "-" or a digit: an optional "-", then "0" alone or a run of digits,
// an optional fraction (a point and digits, possibly none) and an optional
// exponent. No letters, separators or radix prefixes.
qsizetype jsonNumberEnd(QStringView text, qsizetype position);
