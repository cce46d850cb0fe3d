// The two meanings of a line break every library reads lines with: a unit
// either side of each break, and VT and FF only in the wider one.
#include "settings/LineBreaks.h"

#include <gtest/gtest.h>

TEST(LineBreaks, EachUnitHasItsMeaning)
{
    struct Unit {
        char16_t unit;
        bool lineBreak;
        bool newline;
    };
    const Unit units[] = {
        {0x09, false, false}, // tab
        {0x0A, true, true}, // LF
        {0x0B, false, true}, // VT
        {0x0C, false, true}, // FF
        {0x0D, true, true}, // CR
        {0x0E, false, false},
        {0x1C, false, false}, // the file separator is no break here
        {0x84, false, false},
        {0x85, true, true}, // NEL
        {0x86, false, false},
        {0x2027, false, false},
        {0x2028, true, true}, // LINE SEPARATOR
        {0x2029, true, true}, // PARAGRAPH SEPARATOR
        {0x202A, false, false},
        {0xD80A, false, false}, // a surrogate half whose low byte is LF
        {0x0A0A, false, false},
    };
    for (const Unit& u : units) {
        EXPECT_EQ(isLineBreak(u.unit), u.lineBreak) << std::hex << int(u.unit);
        EXPECT_EQ(isLineBreak(QChar(u.unit)), u.lineBreak) << std::hex << int(u.unit);
        EXPECT_EQ(isUnicodeNewline(u.unit), u.newline) << std::hex << int(u.unit);
        EXPECT_EQ(isUnicodeNewline(QChar(u.unit)), u.newline) << std::hex << int(u.unit);
    }
}
