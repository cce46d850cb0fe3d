// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms,
// no surrogates, nothing above U+10FFFF. Shared by the strict settings
// reader and by file names that must be told apart from raw bytes.
#pragma once

#include <QByteArrayView>

// The length of the well-formed UTF-8 sequence that begins at `i` (1 to 4),
// or 0 when the byte there does not begin one.
qsizetype wellFormedUtf8SequenceLength(QByteArrayView bytes, qsizetype i);
