// The checks every scanner target runs: the first input byte picks one of
// the family's languages (with its built-in mode), the second how the rest
// is read (UTF-8, or raw UTF-16 with lone surrogates) and the next two a
// window for a clamped pass. Then:
//  - the spans of a whole-text pass lie inside the text, in order, apart;
//  - the colour-run store gives the same colour for every unit as the
//    spans, read back directly and after a round trip through fromSpans;
//  - a pass writes only inside the text, and a clamped pass only inside its
//    clamp range.
#pragma once

#include "FuzzInput.h"

#include "highlighting/ColorRuns.h"
#include "highlighting/ColorSink.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/EditorTheme.h"
#include "settings/LanguageMode.h"
#include "settings/TollveraCSONBackend.h"

#include <QColor>
#include <QFile>
#include <QList>
#include <QString>

#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

namespace scannerfuzz
{

inline LanguageMode builtInMode(const QString& id)
{
    QFile file(QStringLiteral(":/Languages/%1.cson").arg(id));
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const std::optional<QVariant> value = TollveraCSONBackend::parseCSON(QString::fromUtf8(file.readAll()));
    FUZZ_CHECK(value.has_value());
    std::optional<LanguageMode> mode = LanguageMode::initFromDictionary(value->toMap());
    FUZZ_CHECK(mode.has_value() && mode->id == id);
    return *mode;
}

// A theme in which every class has a colour of its own.
inline EditorTheme distinctTheme()
{
    EditorTheme theme;
    QColor* const colors[] = {&theme.foreground, &theme.keyword, &theme.string, &theme.comment, &theme.number,
        &theme.identifier, &theme.typeName, &theme.className, &theme.functionName, &theme.methodName,
        &theme.propertyName, &theme.macro, &theme.preprocessor, &theme.constant, &theme.decorator,
        &theme.operatorColor, &theme.punctuation, &theme.link};
    int shade = 0;
    for (QColor* color : colors)
        *color = QColor(0x10, 0x20 + 8 * ++shade, 0x30);
    return theme;
}

// Records writes, failing on any outside [allowedStart, allowedEnd).
class CheckingSink : public ColorSink
{
public:
    CheckingSink(qsizetype allowedStart, qsizetype allowedEnd)
        : start(allowedStart)
        , end(allowedEnd)
    {
    }
    void setForegroundColor(TextRange range, const QColor&) override { check(range); }
    void setLinkUnderline(TextRange range, bool) override { check(range); }

private:
    void check(TextRange range) const
    {
        FUZZ_CHECK(range.length > 0 && range.location >= start && range.end() <= end);
    }
    qsizetype start;
    qsizetype end;
};

// One colour per unit from spans; an invalid colour where none lies.
inline std::vector<QColor> unitColors(const QList<ColorSpan>& spans, qsizetype length)
{
    std::vector<QColor> colors(static_cast<size_t>(length));
    for (const ColorSpan& span : spans) {
        for (qsizetype i = span.range.location; i < span.range.end(); ++i)
            colors[size_t(i)] = span.color;
    }
    return colors;
}

inline std::vector<QColor> unitColors(const ColorRuns& runs, qsizetype length)
{
    std::vector<QColor> colors(static_cast<size_t>(length));
    qsizetype covered = 0;
    for (ColorRuns::Reader run(runs); !run.atEnd(); run.next()) {
        FUZZ_CHECK(run.start() == covered && run.end() > run.start() && run.end() <= length);
        FUZZ_CHECK(run.color() <= runs.palette().size());
        for (qsizetype i = run.start(); i < run.end(); ++i)
            colors[size_t(i)] = run.color() == 0 ? QColor() : runs.palette()[run.color() - 1];
        covered = run.end();
    }
    FUZZ_CHECK(covered == length);
    return colors;
}

inline int run(std::initializer_list<const char*> languageIds, const uint8_t* data, size_t size)
{
    const FuzzCpuTimeLimit cpuTimeLimit;
    if (size > 32 * 1024)
        return 0;
    static std::map<QString, LanguageMode> modes;
    static const EditorTheme theme = distinctTheme();

    FuzzInput input(data, size);
    const char* languageId = languageIds.begin()[input.below(languageIds.size())];
    const bool utf16 = input.byte() % 4 == 0;
    const uint8_t clampStart = input.byte();
    const uint8_t clampLength = input.byte();
    const std::string_view rest = input.rest();
    const QString text = utf16
        ? QString(reinterpret_cast<const QChar*>(rest.data()), qsizetype(rest.size() / 2))
        : QString::fromUtf8(rest.data(), qsizetype(rest.size()));
    const qsizetype length = text.size();

    const QString id = QString::fromLatin1(languageId);
    auto found = modes.find(id);
    if (found == modes.end())
        found = modes.emplace(id, builtInMode(id)).first;
    const LanguageMode& mode = found->second;
    const LexicalHighlighter highlighter(theme, mode);

    const QList<ColorSpan> spans = highlighter.colorSpans(text);
    qsizetype previousEnd = 0;
    for (const ColorSpan& span : spans) {
        FUZZ_CHECK(span.range.location >= previousEnd && span.range.length > 0 && span.range.end() <= length);
        FUZZ_CHECK(span.color.isValid());
        previousEnd = span.range.end();
    }
    const std::vector<QColor> expected = unitColors(spans, length);
    const ColorRuns runs = highlighter.colorRuns(text);
    FUZZ_CHECK(runs.length() == length);
    FUZZ_CHECK(unitColors(runs, length) == expected);
    FUZZ_CHECK(unitColors(runs.spans(), length) == expected);
    FUZZ_CHECK(unitColors(ColorRuns::fromSpans(spans, length), length) == expected);

    CheckingSink whole(0, length);
    highlighter.highlight(text, whole);
    if (length > 0) {
        const qsizetype start = clampStart % (length + 1);
        const TextRange clamp {start, std::min<qsizetype>(clampLength, length - start)};
        CheckingSink clamped(clamp.location, clamp.end());
        highlighter.highlight(text, clamped, clamp);
    }
    return 0;
}

} // namespace scannerfuzz
