// Word counting for completion and the project-wide word table.
#include "editor/completion/CompletionIndex.h"

#include "text/FileReading.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace
{

bool isWordStart(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isWordPart(char16_t c)
{
    return isWordStart(c) || (c >= '0' && c <= '9');
}

// Reads a file for indexing: nothing when it cannot be read, is too large or
// is not valid UTF-8.
std::optional<QString> readIndexableFile(const QString& path)
{
    QFile file;
    QString unreadable;
    if (!openForReading(path, file, unreadable))
        return std::nullopt;
    // Read up to one byte past the limit instead of trusting the size, which
    // a special file may misreport; in pieces, as a buffer of the whole limit
    // would cost every small file a megabyte's allocation.
    QByteArray bytes;
    char piece[16384];
    while (bytes.size() <= CompletionIndex::kMaxFileBytes) {
        const qint64 wanted
            = std::min<qint64>(sizeof piece, CompletionIndex::kMaxFileBytes + 1 - bytes.size());
        const qint64 got = file.read(piece, wanted);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        bytes.append(piece, qsizetype(got));
    }
    if (bytes.size() > CompletionIndex::kMaxFileBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The text after the last "." of the file name; none for a name that only
// starts with a "." (".bashrc") or has no ".".
QString pathExtension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

} // namespace

void CompletionIndex::countWords(QStringView text, WordCounts& counts)
{
    // Every non-ASCII unit ends a word, so UTF-16 units can be read directly:
    // a surrogate pair is non-ASCII in both its halves.
    qsizetype start = -1;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i <= length; ++i) {
        const char16_t c = i < length ? text[i].unicode() : u'\0';
        if (start < 0) {
            if (i < length && isWordStart(c))
                start = i;
            continue;
        }
        if (i < length && isWordPart(c))
            continue;
        if (i - start >= kMinWordLength)
            ++counts[text.mid(start, i - start).toString()];
        start = -1;
    }
}

void CompletionIndex::countWords(const TextBlocks& text, WordCounts& counts)
{
    // A word lies within a run of word parts, so a piece is counted up to
    // its trailing run, which is carried into the next piece.
    QString carried;
    text.forEachPiece(0, text.size(), [&](QStringView piece, qsizetype) {
        qsizetype lead = 0;
        while (lead < piece.size() && isWordPart(piece[lead].unicode()))
            ++lead;
        carried += piece.first(lead);
        if (lead == piece.size())
            return;
        countWords(carried, counts);
        carried.clear();
        qsizetype tail = piece.size();
        while (isWordPart(piece[tail - 1].unicode()))
            --tail;
        countWords(piece.sliced(lead, tail - lead), counts);
        carried = piece.sliced(tail).toString();
    });
    countWords(carried, counts);
}

WordsByLanguage CompletionIndex::collectWordsByLanguage(
    const QStringList& filePaths, const QHash<QString, QString>& languageByExtension)
{
    WordsByLanguage result;
    const qsizetype count = std::min<qsizetype>(filePaths.size(), kMaxFiles);
    for (qsizetype i = 0; i < count; ++i) {
        const QString& path = filePaths[i];
        const std::optional<QString> text = readIndexableFile(path);
        if (!text)
            continue;
        const QString extension = pathExtension(path).toLower();
        const QString language = languageByExtension.value(extension, QStringLiteral("text"));
        countWords(*text, result[language]);
    }
    return result;
}
