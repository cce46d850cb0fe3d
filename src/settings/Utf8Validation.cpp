// Well-formed UTF-8 sequences; see the header.
#include "settings/Utf8Validation.h"

qsizetype wellFormedUtf8SequenceLength(QByteArrayView bytes, qsizetype i)
{
    // `i` must lie inside `bytes`; it is not checked.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // C0 and C1 are excluded because they could only start overlong two-byte forms, and F5 and
    // above because they would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (i + length > bytes.size())
        return 0;
    // 0x7F >> length keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for
    // 4.
    char32_t codePoint = lead & (0x7F >> length);
    for (qsizetype k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Only 3- and 4-byte forms need this test, since the lead range already rules out overlong
    // 2-byte forms; E0 80 80 decodes to 0, below 0x800, and is refused.
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    if (overlong || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}
