// Cancelling a background colour pass while its scanner is inside one token
// that never closes: the scan writes nothing until the token ends, so it must
// see the cancel flag on its own and stop within a bounded stretch of the
// text, not at the token's end. Without the flag the same text still comes
// out as one token.
#include "HighlightTestSupport.h"

#include "highlighting/ColorRunCollector.h"
#include "highlighting/PassCancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using namespace hltest;

namespace
{

struct UnclosedToken {
    const char* language;
    const char* opening; // the token's start, at the top of the text
    const char* filler; // repeated after it; never closes the token
    Syntax syntax; // the colour of the whole text (None: nothing is coloured)
};

const UnclosedToken kUnclosedTokens[] = {
    {"cpp", "/*", " * a comment line with / and * in it\n", Syntax::Comment},
    {"cpp", "R\"end(", "raw ) \"end text )end still inside\n", Syntax::String},
    {"cpp", "#define M", " \\\n  continued", Syntax::Preprocessor},
    {"java", "\"\"\"\n", "text block \"with\" quotes\n", Syntax::String},
    {"javascript", "`", "template ${x} \\` line\n", Syntax::String},
    {"typescript", "/*", " * block\n", Syntax::Comment},
    {"go", "`", "raw \"string\" line\n", Syntax::String},
    {"rust", "/*", "/* nested */ comment line\n", Syntax::Comment},
    {"rust", "r##\"", "raw \" string \"# one hash short\n", Syntax::String},
    {"rust", "#[", "attr [inner] line\n", Syntax::Decorator},
    {"csharp", "@\"", "verbatim \"\" line\n", Syntax::String},
    {"swift", "\"\"\"\n", "multi-line \"\" string\n", Syntax::String},
    {"kotlin", "/*", " * kdoc\n", Syntax::Comment},
    {"python", "'''", "docstring '' line \" \n", Syntax::String},
    {"perl", "=pod\n", "documentation line\n", Syntax::Comment},
    {"shell", "${", "parameter line\n", Syntax::PropertyName},
    {"shell", "$(", "( command ) line\n", Syntax::PropertyName},
    {"toml", "'''", "literal '' line\n", Syntax::String},
    {"sql", "/*", " block comment\n", Syntax::Comment},
    {"css", "/*", " block comment\n", Syntax::Comment},
    {"cson", "/*", " block comment\n", Syntax::Comment},
    {"json", "\"", "one long line in a string ", Syntax::String},
    {"html", "<!--", "comment -- > line\n", Syntax::Comment},
    {"html", "<!DOCTYPE", " declaration line\n", Syntax::Preprocessor},
    {"html", "", "text between tags\n", Syntax::None},
    {"markdown", "", "  \n", Syntax::None},
    {"yaml", "", " \n\t\n", Syntax::None},
};

QString textOf(const UnclosedToken& token, const QString& prefix, qsizetype units)
{
    QString text = prefix + QString::fromUtf8(token.opening);
    const QString filler = QString::fromUtf8(token.filler);
    text.reserve(units + filler.size());
    while (text.size() < units)
        text += filler;
    return text;
}

std::string nameOf(const UnclosedToken& token)
{
    return std::string(token.language) + " " + token.opening;
}

// A pass whose flag is set before it starts stops within about two check
// stretches of the top, where an unchecked scan would stop at the end.
TEST(ColorPassCancel, AStopInsideAnUnclosedTokenComesWithinABoundedStretch)
{
    const qsizetype bound = 2 * scan::kPassCheckUnits;
    for (const UnclosedToken& token : kUnclosedTokens) {
        SCOPED_TRACE(nameOf(token));
        const QString text = textOf(token, {}, 16 * scan::kPassCheckUnits);
        const LexicalHighlighter highlighter(distinctTheme(), makeMode(QString::fromLatin1(token.language)));
        const std::atomic<bool> cancel {true};
        std::optional<qsizetype> stoppedAt;
        try {
            highlighter.colorRuns(text, &cancel);
        } catch (const ColorPassCancelled& cancelled) {
            stoppedAt = cancelled.position;
        }
        // A pass that ran to the end without stopping counts as stopped there.
        EXPECT_LE(stoppedAt.value_or(text.size()), bound);
    }
}

// Records nothing; sets the cancel flag at its first write, and from then on
// stops the pass as the collector does.
class CancellingSink final : public ColorSink
{
public:
    explicit CancellingSink(std::atomic<bool>& cancel)
        : cancel(cancel)
    {
    }
    void setForegroundColor(TextRange range, const QColor&) override
    {
        if (cancel.load())
            throw ColorPassCancelled {range.end(), nullptr};
        cancel.store(true);
    }
    void setLinkUnderline(TextRange, bool) override { }

private:
    std::atomic<bool>& cancel;
};

// The flag set while the pass runs (at its first token, just before the
// unclosed one) stops the scan as soon.
TEST(ColorPassCancel, AFlagSetDuringThePassStopsTheScanInsideTheToken)
{
    for (const UnclosedToken& token : kUnclosedTokens) {
        SCOPED_TRACE(nameOf(token));
        // A first token each scanner colours: a heading in Markdown, a tag
        // in HTML, a word or number elsewhere.
        const QString language = QString::fromLatin1(token.language);
        const QString prefix = language == u"markdown" ? QStringLiteral("# title\n")
            : language == u"html"                      ? QStringLiteral("<p>")
            : language == u"json"                      ? QStringLiteral("1\n")
                                                       : QStringLiteral("x\n");
        const QString text = textOf(token, prefix, 16 * scan::kPassCheckUnits);
        const LexicalHighlighter highlighter(distinctTheme(), makeMode(language));
        std::atomic<bool> cancel {false};
        CancellingSink sink(cancel);
        std::optional<qsizetype> stoppedAt;
        try {
            const PassCancellation cancellation(&cancel);
            highlighter.runLanguageScanner(text, sink);
        } catch (const ColorPassCancelled& cancelled) {
            stoppedAt = cancelled.position;
        }
        EXPECT_TRUE(cancel.load());
        EXPECT_LE(stoppedAt.value_or(text.size()), prefix.size() + 2 * scan::kPassCheckUnits);
    }
}

// Without a flag, and with one that stays clear, the checks leave the token
// whole over many check stretches.
TEST(ColorPassCancel, AnUncancelledPassColoursTheUnclosedTokenWhole)
{
    const std::atomic<bool> clear {false};
    for (const UnclosedToken& token : kUnclosedTokens) {
        SCOPED_TRACE(nameOf(token));
        const QString text = textOf(token, {}, 3 * scan::kPassCheckUnits + 17);
        const LexicalHighlighter highlighter(distinctTheme(), makeMode(QString::fromLatin1(token.language)));
        QList<ColorSpan> expected;
        if (token.syntax != Syntax::None)
            expected.append({{0, text.size()}, colorOf(token.syntax)});
        EXPECT_EQ(highlighter.colorRuns(text).spans(), expected);
        EXPECT_EQ(highlighter.colorRuns(text, &clear).spans(), expected);
        EXPECT_EQ(highlighter.colorSpans(text), expected);
    }
}

// The flag belongs to the pass on the thread that named it: a nested scope
// without a flag clears it, and the outer flag holds again after it.
TEST(ColorPassCancel, CancellationScopesNest)
{
    const std::atomic<bool> set {true};
    const PassCancellation outer(&set);
    EXPECT_THROW(PassCancellation::check(0), ColorPassCancelled);
    {
        const PassCancellation inner(nullptr);
        EXPECT_NO_THROW(PassCancellation::check(0));
    }
    EXPECT_THROW(PassCancellation::check(0), ColorPassCancelled);
}

} // namespace
