// Byte-exact file names in path strings; see the header.
#include "editor/NativeFileNames.h"

namespace
{

// Each byte outside a well-formed UTF-8 sequence is carried as the unit 0xDC00 plus the byte. Such
// bytes are 0x80 or above, since sequenceLength accepts every byte below 0x80, so escapes fall in
// this range.
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool isEscape(QChar c)
{
    return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape;
}

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the byte
// there does not begin one.
qsizetype sequenceLength(QByteArrayView bytes, qsizetype i)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // Leads 0xC0 and 0xC1 are rejected because they could only begin overlong two-byte forms.
    // Leads 0xF5 and up are rejected because they would exceed U+10FFFF.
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
    // Keeps the lead's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    char32_t codePoint = lead & (0x7F >> length);
    for (qsizetype k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Two-byte overlongs are already excluded by the lead check; encoded surrogates count as
    // malformed here too.
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    if (overlong || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

QString fileNameFromNative(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype start = 0; // of the pending well-formed run
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = sequenceLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        // Flushes the well-formed run before the bad byte, escapes that one byte and resumes after
        // it, so the bytes a, 0xFF, b become "a", U+DCFF, "b".
        name += QString::fromUtf8(bytes.sliced(start, i - start));
        name += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
        start = ++i;
    }
    name += QString::fromUtf8(bytes.sliced(start));
    return name;
}

QByteArray nativeFileName(const QString& name)
{
    // With no escape units the name converts as plain UTF-8.
    if (!hasNonUtf8Bytes(name))
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscape(name[i]))
            continue;
        bytes += QStringView(name).sliced(start, i - start).toUtf8();
        // Undoes the escape, so U+DCFF yields byte 0xFF.
        bytes += char(name[i].unicode() - 0xDC00);
        start = i + 1;
    }
    bytes += QStringView(name).sliced(start).toUtf8();
    return bytes;
}

bool hasNonUtf8Bytes(const QString& name)
{
    for (const QChar c : name) {
        if (isEscape(c))
            return true;
    }
    return false;
}

QString displayFileName(const QString& name)
{
    if (!hasNonUtf8Bytes(name))
        return name;
    QString shown = name;
    for (QChar& c : shown) {
        if (isEscape(c))
            c = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}
