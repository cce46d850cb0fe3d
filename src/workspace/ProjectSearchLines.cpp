// The lines of a project-wide find's results; see the header.
#include "workspace/ProjectSearchLines.h"

#include "editor/find/FindOperations.h"
#include "settings/LineBreaks.h"
#include "text/GraphemeClusters.h"
#include "text/Utf8.h"

#include <cstdio>
#include <optional>

namespace projectsearch
{
namespace
{

// The first `count` user-perceived characters of `line`, or nothing when it
// has no more than that many (a boundary at the text's end is taken as the
// end).
std::optional<qsizetype> graphemeCut(const QString& line, int count)
{
    qsizetype cut = 0;
    for (int seen = 0; seen < count && cut < line.size(); ++seen)
        cut = graphemes::nextBoundary(line, cut);
    if (cut >= line.size())
        return std::nullopt;
    return cut;
}

} // namespace

std::vector<qsizetype> lineStartOffsets(QStringView text)
{
    std::vector<qsizetype> starts {0};
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!isLineBreak(text[i]))
            continue;
        if (text[i] == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        if (i + 1 < n)
            starts.push_back(i + 1);
    }
    return starts;
}

QString contextLineText(int number, const std::vector<qsizetype>& lineStarts, QStringView text)
{
    if (number < 1 || size_t(number) > lineStarts.size())
        return {};
    const qsizetype start = std::min(lineStarts[size_t(number) - 1], text.size());
    qsizetype end = size_t(number) < lineStarts.size() ? lineStarts[size_t(number)] : text.size();
    // Any line break ends the line (the editor counts NEL, LS and PS too); kept,
    // it would split the line in the results tab.
    while (end > start && isLineBreak(text[end - 1]))
        --end;
    QString line = text.mid(start, end - start).toString();
    if (line.size() <= kContextLineLength)
        return line;
    if (const std::optional<qsizetype> cut = graphemeCut(line, kContextLineLength)) {
        line.truncate(*cut);
        line.append(QChar(0x2026));
    }
    return line;
}

QString displayLineText(std::string_view line)
{
    // Only as much of a long line is decoded as its first characters need.
    constexpr size_t kFirstPiece = 64 * 1024;
    size_t take = std::min(line.size(), kFirstPiece);
    for (;;) {
        while (take < line.size() && take > 0 && (static_cast<unsigned char>(line[take]) & 0xC0) == 0x80)
            --take;
        QString text = decodeUtf8Leniently(QByteArrayView(line.data(), qsizetype(take))).text.toString();
        const bool whole = take == line.size();
        if (whole && text.size() <= kContextLineLength)
            return text;
        const std::optional<qsizetype> cut = graphemeCut(text, kContextLineLength);
        if (cut) {
            // Boundaries before the end of a piece do not depend on what
            // follows it, so a cut inside the piece is the line's own.
            text.truncate(*cut);
            text.append(QChar(0x2026));
            return text;
        }
        if (whole)
            return text;
        take = std::min(line.size(), take * 2);
    }
}

void appendResultBlock(std::string& out, std::string_view header, LineCursor& lines, size_t matchStart)
{
    const int line = lines.lineOf(matchStart);
    if (!out.empty())
        out += '\n';
    out.append(header);
    out += ':';
    out += std::to_string(line);
    out += ":\n";
    char number[32];
    lines.forEachContextLine(line, [&](int contextNumber, std::string_view text) {
        const int length = std::snprintf(
            number, sizeof number, "%c%6d: ", contextNumber == line ? '>' : ' ', contextNumber);
        out.append(number, size_t(length));
        // A line of up to the cut's length in bytes cannot need cutting.
        if (text.size() <= size_t(kContextLineLength))
            out.append(text);
        else
            out += displayLineText(text).toStdString();
        out += '\n';
    });
}
} // namespace projectsearch
