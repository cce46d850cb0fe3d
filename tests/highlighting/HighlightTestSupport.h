// Test fixture for the highlighter and its scanners: a sink that records one
// colour per UTF-16 unit, a theme in which every syntax class has a colour of
// its own (several default colours coincide), and a check that compares
// stretches of a snippet with the classes they should have:
//
//   const QString text = "{\"a\": 1}";
//   EXPECT_TRUE(hasColors(highlightText(makeMode("json"), text), text,
//                         {{"\"a\"", Syntax::PropertyName}, {"1", Syntax::Number}}));
//
// A failure message shows the whole snippet split into runs with their
// classes, so a table of cases tells at once what went wrong where.
#pragma once

#include "highlighting/ColorSink.h"
#include "highlighting/LexicalHighlighter.h"
#include "highlighting/TextRange.h"
#include "settings/EditorTheme.h"
#include "settings/LanguageMode.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <ostream>
#include <vector>

namespace hltest
{

// Every colour a pass can write. None is a unit the pass never touched.
enum class Syntax {
    None,
    Foreground,
    Keyword,
    String,
    Comment,
    Number,
    Identifier,
    TypeName,
    ClassName,
    FunctionName,
    MethodName,
    PropertyName,
    Macro,
    Preprocessor,
    Constant,
    Decorator,
    Operator,
    Punctuation,
    Link,
};

inline const char* nameOf(Syntax syntax)
{
    static const char* const names[] = {
        "None",
        "Foreground",
        "Keyword",
        "String",
        "Comment",
        "Number",
        "Identifier",
        "TypeName",
        "ClassName",
        "FunctionName",
        "MethodName",
        "PropertyName",
        "Macro",
        "Preprocessor",
        "Constant",
        "Decorator",
        "Operator",
        "Punctuation",
        "Link",
    };
    return names[int(syntax)];
}

inline std::ostream& operator<<(std::ostream& stream, Syntax syntax)
{
    return stream << nameOf(syntax);
}

// The colour a syntax class has in distinctTheme(): distinct for each class.
inline QColor colorOf(Syntax syntax)
{
    if (syntax == Syntax::None)
        return QColor();
    return QColor(0x10, 0x20 + 8 * int(syntax), 0x30);
}

inline Syntax syntaxOf(const QColor& color)
{
    if (!color.isValid())
        return Syntax::None;
    for (int i = 1; i <= int(Syntax::Link); ++i) {
        if (colorOf(Syntax(i)) == color)
            return Syntax(i);
    }
    ADD_FAILURE() << "colour " << color.name().toStdString() << " is no syntax class of the test theme";
    return Syntax::None;
}

inline EditorTheme distinctTheme()
{
    EditorTheme theme;
    theme.foreground = colorOf(Syntax::Foreground);
    theme.keyword = colorOf(Syntax::Keyword);
    theme.string = colorOf(Syntax::String);
    theme.comment = colorOf(Syntax::Comment);
    theme.number = colorOf(Syntax::Number);
    theme.identifier = colorOf(Syntax::Identifier);
    theme.typeName = colorOf(Syntax::TypeName);
    theme.className = colorOf(Syntax::ClassName);
    theme.functionName = colorOf(Syntax::FunctionName);
    theme.methodName = colorOf(Syntax::MethodName);
    theme.propertyName = colorOf(Syntax::PropertyName);
    theme.macro = colorOf(Syntax::Macro);
    theme.preprocessor = colorOf(Syntax::Preprocessor);
    theme.constant = colorOf(Syntax::Constant);
    theme.decorator = colorOf(Syntax::Decorator);
    theme.operatorColor = colorOf(Syntax::Operator);
    theme.punctuation = colorOf(Syntax::Punctuation);
    theme.link = colorOf(Syntax::Link);
    return theme;
}

// Records the last colour and underline written to each unit of a text.
class RecordingSink : public ColorSink
{
public:
    explicit RecordingSink(qsizetype length)
        : colors(length)
        , underlines(length, -1)
    {
    }

    void setForegroundColor(TextRange range, const QColor& color) override
    {
        checkRange(range);
        for (qsizetype i = range.location; i < range.end(); ++i)
            colors[i] = color;
    }

    void setLinkUnderline(TextRange range, bool underlined) override
    {
        checkRange(range);
        for (qsizetype i = range.location; i < range.end(); ++i)
            underlines[i] = underlined ? 1 : 0;
    }

    Syntax syntaxAt(qsizetype index) const { return syntaxOf(colors.at(index)); }
    // -1 never written, 0 removed, 1 underlined.
    int underlineAt(qsizetype index) const { return underlines.at(index); }
    qsizetype length() const { return colors.size(); }

private:
    void checkRange(TextRange range) const
    {
        EXPECT_TRUE(range.location >= 0 && range.length > 0 && range.end() <= colors.size())
            << "sink written outside the text: " << range.location << "+" << range.length;
    }

    QList<QColor> colors;
    QList<int> underlines;
};

// A mode with only an id, keywords and types (types are stored lower-cased,
// as the mode reader does). String delimiters and punctuation keep the mode
// record's defaults unless the test sets them.
inline LanguageMode makeMode(
    const QString& id, const QStringList& keywords = {}, const QStringList& types = {})
{
    LanguageMode mode;
    mode.id = id;
    mode.name = id;
    mode.keywords = QSet<QString>(keywords.begin(), keywords.end());
    for (const QString& type : types)
        mode.types.insert(type.toLower());
    return mode;
}

// One whole-text pass (or a windowed one) with distinctTheme().
inline RecordingSink highlightText(const LanguageMode& mode, const QString& text,
    std::optional<TextRange> clampRange = std::nullopt, std::optional<TextRange> scanRange = std::nullopt)
{
    RecordingSink sink(text.size());
    LexicalHighlighter(distinctTheme(), mode).highlight(text, sink, clampRange, scanRange);
    return sink;
}

// Where an expectation applies: the n-th occurrence (from 0) of a substring,
// or an explicit range.
struct Expect {
    Expect(const char* substring, Syntax syntax)
        : substring(QString::fromUtf8(substring))
        , syntax(syntax)
    {
    }
    Expect(const char* substring, int occurrence, Syntax syntax)
        : substring(QString::fromUtf8(substring))
        , occurrence(occurrence)
        , syntax(syntax)
    {
    }
    Expect(TextRange range, Syntax syntax)
        : range(range)
        , syntax(syntax)
    {
    }

    QString substring;
    int occurrence = 0;
    std::optional<TextRange> range;
    Syntax syntax;
};

// The snippet as runs of one class each: «int»Keyword« »Foreground...
inline std::string describeRuns(const RecordingSink& sink, const QString& text)
{
    std::string out;
    qsizetype start = 0;
    while (start < text.size()) {
        const Syntax syntax = sink.syntaxAt(start);
        qsizetype end = start + 1;
        while (end < text.size() && sink.syntaxAt(end) == syntax)
            ++end;
        QString piece = text.mid(start, end - start);
        piece.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
        out += "\xC2\xAB" + piece.toStdString() + "\xC2\xBB" + nameOf(syntax) + " ";
        start = end;
    }
    return out;
}

// Every unit of each expected stretch has the expected class.
template <typename Expectations>
::testing::AssertionResult hasColorsIn(
    const RecordingSink& sink, const QString& text, const Expectations& expectations)
{
    std::string failures;
    for (const Expect& expect : expectations) {
        TextRange range;
        if (expect.range) {
            range = *expect.range;
        } else {
            qsizetype from = -1;
            for (int n = 0; n <= expect.occurrence; ++n) {
                from = text.indexOf(expect.substring, from + 1);
                if (from < 0)
                    break;
            }
            if (from < 0) {
                failures += "  \"" + expect.substring.toStdString() + "\" (occurrence "
                    + std::to_string(expect.occurrence) + ") is not in the text\n";
                continue;
            }
            range = {from, expect.substring.size()};
        }
        for (qsizetype i = range.location; i < range.end(); ++i) {
            const Syntax actual = i < sink.length() ? sink.syntaxAt(i) : Syntax::None;
            if (actual != expect.syntax) {
                failures += "  \"" + text.mid(range.location, range.length).toStdString() + "\" at "
                    + std::to_string(range.location) + ": unit " + std::to_string(i) + " is " + nameOf(actual)
                    + ", expected " + nameOf(expect.syntax) + "\n";
                break;
            }
        }
    }
    if (failures.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "in " << describeRuns(sink, text) << "\n" << failures;
}

inline ::testing::AssertionResult hasColors(
    const RecordingSink& sink, const QString& text, std::initializer_list<Expect> expectations)
{
    return hasColorsIn(sink, text, expectations);
}

inline ::testing::AssertionResult hasColors(
    const RecordingSink& sink, const QString& text, const std::vector<Expect>& expectations)
{
    return hasColorsIn(sink, text, expectations);
}

// A named snippet and its expectations, for tables of cases.
struct ColorCase {
    const char* name;
    QString text;
    std::vector<Expect> expectations;
};

// Runs each case of a table through one mode and reports every failing one.
inline void expectCases(const LanguageMode& mode, const std::vector<ColorCase>& cases)
{
    for (const ColorCase& colorCase : cases) {
        const RecordingSink sink = highlightText(mode, colorCase.text);
        EXPECT_TRUE(hasColors(sink, colorCase.text, colorCase.expectations)) << "case: " << colorCase.name;
    }
}

} // namespace hltest
