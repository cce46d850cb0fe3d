// Byte-exact file names in path strings; see the header.
#include "text/NativeFileNames.h"

#include "settings/Utf8Validation.h"

namespace
{

// Lone low surrogates U+DC80..U+DCFF stand for the bytes 0x80..0xFF, so the character minus 0xDC00
// is the byte.
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool isEscape(QChar c)
{
    return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape;
}

} // namespace

QString fileNameFromNative(QByteArrayView bytes)
{
    // Walks make a path of every name they list: a name of ASCII, or of
    // well-formed UTF-8 throughout, is decoded in one step.
    qsizetype i = 0;
    bool wellFormed = true;
    // The first pass only checks: every byte of 0x80 or more must start a sequence that
    // wellFormedUtf8SequenceLength accepts; the first one that does not sends the name to the
    // slower loop below.
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = wellFormedUtf8SequenceLength(bytes, i);
        if (length == 0) {
            wellFormed = false;
            break;
        }
        i += length;
    }
    if (wellFormed)
        return QString::fromUtf8(bytes);
    QString name;
    name.reserve(bytes.size());
    qsizetype start = 0; // of the pending well-formed run
    i = 0;
    while (i < bytes.size()) {
        const qsizetype length = wellFormedUtf8SequenceLength(bytes, i);
        if (length > 0) {
            i += length;
            continue;
        }
        // The well-formed run before the bad byte is decoded as UTF-8, then the byte becomes
        // 0xDC00 plus its value (0xFF gives U+DCFF), and the next run starts just after it.
        name += QString::fromUtf8(bytes.sliced(start, i - start));
        name += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
        start = ++i;
    }
    name += QString::fromUtf8(bytes.sliced(start));
    return name;
}

QByteArray nativeFileName(const QString& name)
{
    if (!hasNonUtf8Bytes(name))
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscape(name[i]))
            continue;
        bytes += QStringView(name).sliced(start, i - start).toUtf8();
        // This reverses the escape: U+DCFF gives back the byte 0xFF, and the text between escapes
        // is encoded as UTF-8.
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
    // The name passed in is left unchanged and keeps its escapes for nativeFileName; only this
    // copy is changed.
    for (QChar& c : shown) {
        if (isEscape(c))
            c = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}
