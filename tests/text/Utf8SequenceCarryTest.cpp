// Kept file bytes carried over to another version of the text: they follow
// the text they sit in, and go only where that text was edited.
#include "text/Utf8SequenceCarry.h"

#include <gtest/gtest.h>

namespace
{

// The file "é1\nx\nè2\n" read as Latin-1: three lines, two kept bytes.
const QString kFileText = QString::fromUtf16(u"\uFFFD1\nx\n\uFFFD2\n");
const std::vector<Utf8InvalidSequence> kSequences = {{0, "\xE9"}, {5, "\xE8"}};

TEST(Utf8SequenceCarry, BytesFollowTheirTextAndGoWithEditsOfIt)
{
    struct Case {
        const char16_t* newText;
        std::vector<Utf8InvalidSequence> expected;
    };
    const std::vector<Case> cases = {
        {u"\uFFFD1\nx\n\uFFFD2\n", kSequences}, // unchanged
        {u">> \uFFFD1\nx\n\uFFFD2\n", {{3, "\xE9"}, {8, "\xE8"}}}, // typed before both
        {u"\uFFFD1!\nx\n\uFFFD2\n", {{0, "\xE9"}, {6, "\xE8"}}}, // typed in the first line
        {u"\uFFFD1\nnew\nlines\nx\n\uFFFD2\n", {{0, "\xE9"}, {15, "\xE8"}}}, // lines inserted
        {u"1\nx\n\uFFFD2\n", {{4, "\xE8"}}}, // the first one deleted
        {u"\uFFFD1\n\uFFFD2\n", {{0, "\xE9"}, {3, "\xE8"}}}, // a line between deleted
        {u"\uFFFD1\ny\n\uFFFD\uFFFD2\n", {{0, "\xE9"}, {6, "\xE8"}}}, // typed U+FFFD is not a byte
        {u"", {}},
    };
    for (const Case& c : cases) {
        const QString newText = QString::fromUtf16(c.newText);
        EXPECT_EQ(carryInvalidUtf8Sequences(kFileText, kSequences, newText), c.expected)
            << newText.toStdString();
    }
}

TEST(Utf8SequenceCarry, EqualLinesKeepTheirOwnBytesInOrder)
{
    // Two lines that read alike hold different bytes; an edit between and
    // around them must not swap them.
    const QString file = QString::fromUtf16(u"a\uFFFD\nmid\na\uFFFD\n");
    const std::vector<Utf8InvalidSequence> sequences = {{1, "\xE9"}, {8, "\xE8"}};
    const QString edited = QString::fromUtf16(u"top\na\uFFFD\nmiddle\na\uFFFD\nend\n");
    EXPECT_EQ(carryInvalidUtf8Sequences(file, sequences, edited),
        (std::vector<Utf8InvalidSequence> {{5, "\xE9"}, {15, "\xE8"}}));
}

} // namespace
