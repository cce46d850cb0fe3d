// Finding, trimming and resolving web addresses in text.
#include "highlighting/LinkDetection.h"

#include <gtest/gtest.h>

namespace
{

// The texts of the links found in `text`.
QStringList linkTexts(const QString& text)
{
    QStringList texts;
    for (const TextRange& range : linkRanges(text))
        texts.append(text.mid(range.location, range.length));
    return texts;
}

} // namespace

TEST(LinkDetection, FindsAndTrimsLinks)
{
    const struct {
        const char* text;
        QStringList links;
    } cases[] = {
        {"see https://a.org/x.", {"https://a.org/x"}},
        {"HTTP://A.ORG/Path and hTTps://b.io", {"HTTP://A.ORG/Path", "hTTps://b.io"}},
        {"end: http://a.org/x.,;:!?]}'\" tail", {"http://a.org/x"}},
        {"(see http://a.org/x).", {"http://a.org/x"}},
        {"http://w.org/Foo_(bar)", {"http://w.org/Foo_(bar)"}},
        {"http://w.org/a)b)", {"http://w.org/a)b"}},
        {"<http://a.org/x>\"http://b.org/y\"`http://c.org`",
            {"http://a.org/x", "http://b.org/y", "http://c.org"}},
        {"http://a http://ab", {"http://ab"}}, // 8 units is too short, 9 is enough
        {"ftp://a.org/x mailto:x@y.z", {}},
        {"http://", {}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(linkTexts(QString::fromUtf8(testCase.text)), testCase.links) << testCase.text;
    EXPECT_TRUE(linkRanges(QString()).isEmpty());
}

TEST(LinkDetection, SurrogatesStopTrimmingAndDoNotBreakMatching)
{
    // An emoji at the end stays in the link; a lone surrogate elsewhere in
    // the text does not hide the link.
    const QString emoji = QStringLiteral("http://a.org/") + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(linkTexts(emoji), QStringList {emoji});
    QString lone = "x http://a.org/y";
    lone.prepend(QChar(0xDC00));
    EXPECT_EQ(linkRanges(lone), (QList<TextRange> {{3, 14}}));
}

TEST(LinkDetection, LongRunOfClosingParenthesesIsTrimmedInOnePass)
{
    const QString text = "http://a.org/x" + QString(200000, u')');
    EXPECT_EQ(linkTexts(text), QStringList {"http://a.org/x"});
}

TEST(LinkDetection, LinkUnderAnIndex)
{
    const QString text = "a http://a.org/x b";
    EXPECT_FALSE(linkURLInString(1, text));
    EXPECT_EQ(linkURLInString(2, text), QUrl("http://a.org/x"));
    EXPECT_EQ(linkURLInString(15, text), QUrl("http://a.org/x"));
    EXPECT_FALSE(linkURLInString(16, text));
    EXPECT_FALSE(linkURLInString(-1, text));
    EXPECT_FALSE(linkURLInString(1000, text));
}
