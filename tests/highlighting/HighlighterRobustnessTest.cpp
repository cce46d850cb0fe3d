// Every scanner, on random text with random scan windows and clamp ranges:
// each pass ends, writes only inside the text and the clamp range, and the
// background pass agrees with a recorded one. The text mixes the units that
// start or end tokens in some language (quotes, comment markers, brackets,
// escapes, line breaks) with surrogates, so unterminated and nested
// constructs of every kind turn up.
#include "HighlightTestSupport.h"

#include <QRandomGenerator>

using namespace hltest;

namespace
{

// Fails the test on any write outside the text or the clamp range.
class BoundsCheckingSink : public ColorSink
{
public:
    BoundsCheckingSink(qsizetype length, TextRange allowed)
        : length(length)
        , allowed(allowed)
    {
    }

    void setForegroundColor(TextRange range, const QColor&) override { check(range); }
    void setLinkUnderline(TextRange range, bool) override { check(range); }

private:
    void check(TextRange range)
    {
        EXPECT_TRUE(range.length > 0 && range.location >= 0 && range.end() <= length
            && range.location >= allowed.location && range.end() <= allowed.end())
            << "write at " << range.location << "+" << range.length << " outside " << allowed.location << "+"
            << allowed.length;
    }

    qsizetype length;
    TextRange allowed;
};

QString randomSourceText(QRandomGenerator& random, int length)
{
    static const QStringList pieces = [] {
        QStringList list {"\"", "'", "`", "/", "*", "#", "<", ">", "\\", "\n", "\r", "\r\n", "=", "-", "~",
            "(", ")", "{", "}", "[", "]", ":", ";", ",", ".", "@", "$", "%", "&", "|", "!", "?", " ", "\t",
            "a", "Z", "_", "0", "1x", "e", "R\"", "u8", "r'", "'''", "\"\"\"", "<!--", "-->", "/*", "*/",
            "//", "${", "<<", "---", "```", "int", "if", "class", "def", "fn", "true", "NULL",
            "http://a.b/c"};
        list.append(QString::fromUtf8("\xC3\xA9"));
        list.append(QString::fromUcs4(U"\U0001F600"));
        list.append(QString(QChar(0xD800)));
        return list;
    }();
    QString text;
    while (text.size() < length)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

std::vector<LanguageMode> allModes()
{
    std::vector<LanguageMode> modes;
    for (const LanguageMode::TableEntry& entry : LanguageMode::modeTable()) {
        LanguageMode mode
            = makeMode(entry.id, {"if", "int", "class", "true", "def", "fn"}, {"int", "string"});
        mode.lineComments = {"//", "#"};
        mode.blockComments = {{"/*", "*/"}};
        modes.push_back(mode);
    }
    modes.push_back(LanguageMode::plainText());
    LanguageMode custom = makeMode("custom", {"if", "+"});
    custom.stringDelimiters = {"\"", "'", "`", "", "|"};
    custom.lineComments = {"#", ""};
    custom.blockComments = {{"<!--", "-->"}, {"", ""}};
    modes.push_back(custom);
    return modes;
}

} // namespace

TEST(HighlighterRobustness, RandomTextWindowsAndClamps)
{
    QRandomGenerator random(11);
    for (const LanguageMode& mode : allModes()) {
        const LexicalHighlighter highlighter(distinctTheme(), mode);
        for (int round = 0; round < 12; ++round) {
            const QString text = randomSourceText(random, 1 + random.bounded(1500));
            const qsizetype length = text.size();
            const qsizetype scanStart = random.bounded(int(length) + 1) - 5;
            const TextRange scan {scanStart, random.bounded(int(length) + 10)};
            const TextRange clamp {random.bounded(int(length) + 3) - 2, random.bounded(int(length) + 3)};
            const TextRange allowed = clamp.intersected({0, length});
            BoundsCheckingSink sink(length, allowed);
            highlighter.highlight(text, sink, clamp, scan);

            BoundsCheckingSink whole(length, {0, length});
            highlighter.highlight(text, whole, std::nullopt, scan);

            // The background pass gives what a recorded whole pass gives.
            RecordingSink recorded(length);
            highlighter.highlight(text, recorded);
            for (const ColorSpan& span : highlighter.colorSpans(text)) {
                ASSERT_TRUE(span.range.location >= 0 && span.range.end() <= length) << mode.id.toStdString();
                for (qsizetype i = span.range.location; i < span.range.end(); ++i)
                    ASSERT_EQ(recorded.syntaxAt(i), syntaxOf(span.color))
                        << mode.id.toStdString() << " at " << i;
            }
        }
    }
}
