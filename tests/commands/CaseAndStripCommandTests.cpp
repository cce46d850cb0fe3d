// Case conversions, strip, timestamp and the marker commands.
#include "CommandTable.h"

#include "commands/EditingCommands.h"

#include <limits>

namespace
{

TEST(CaseCommands, JoinWordsIntoIdentifiers)
{
    // Without "words" the command joins the last two words before the caret, and a string "3" is
    // treated the same way. A qint64 maximum joins every word there is. A leading run of capitals
    // such as "XML" is lowered whole, and only blanks before the caret leave the text as it was.
    runCommandTable({
        {"camelCase", {{"words", 3}}, "get user name|", "getUserName|"},
        {"typeCase", {{"words", 3}}, "get user name|", "GetUserName|"},
        {"titleCase", {{"words", 3}}, "get user name|", "GetUserName|"},
        {"camelCase", {}, "get user name|", "get userName|"},
        {"camelCase", {}, "XML parser|", "xmlParser|"},
        {"camelCase", {{"words", "3"}}, "get user name|", "get userName|"},
        {"camelCase", {}, "   |", "   |"},
        {"camelCase", {}, "  |\na b^", "  |\naB^"},
        {"camelCase", {{"words", std::numeric_limits<qint64>::max()}}, "a b c|", "aBC|"},
        {"typeCase", {}, "ab cd|\nef gh^\nij kl^", "AbCd|\nEfGh^\nIjKl^"},
    });
    // The helper leaves the dot in place and joins only across the space; text of blanks and a
    // newline gives an empty string.
    EXPECT_EQ(editing::camelCasedText(QStringLiteral("foo.bar baz"), false), QStringLiteral("foo.barBaz"));
    EXPECT_EQ(editing::camelCasedText(QStringLiteral(" \n "), true), QString());
}

TEST(CaseCommands, ChangeCharactersAndWords)
{
    // These rows show that a caret at the end or before a digit changes nothing. For a selection,
    // lowerChar changes only its first character. upperWord reaches back over ", " to the word,
    // capitalizes it and lowers the rest. "ß" uppercases to "SS", so the text grows while the
    // caret stays after the same letters.
    runCommandTable({
        {"upperChar", {}, "ab|", "ab|"},
        {"upperChar", {}, "|1", "|1"},
        {"upperChar", {}, "|abc", "|Abc"},
        {"lowerChar", {}, "a[BC]", "a[bC]"},
        {"upperChar", {}, "|a^b^", "|A^B^"},
        {"upperWord", {}, "hELLO|", "Hello|"},
        {"upperWord", {}, "x hELLO, |", "x Hello, |"},
        {"allUpperWord", {}, "some_n|ame x", "SOME_N|AME x"},
        {"allUpperWord", {}, "[a b] c", "[A B] c"},
        {"allLowerWord", {}, "A|B C^D", "a|b c^d"},
        {"allUpperWord", {}, "stra|ße", "STRA|SSE"},
        {"allUpperWord", {}, "  |", "  |"},
    });
}

TEST(CaseCommands, NeverSplitASurrogatePair)
{
    // U+10428 DESERET SMALL LETTER LONG I and its capital U+10400.
    runCommandTable({
        {"upperChar", {}, "|𐐨x", "|𐐀x"},
        {"lowerChar", {}, "|𐐀^𐐀", "|𐐨^𐐨"},
        {"upperWord", {}, "𐐨𐐨|", "𐐀𐐨|"},
        {"allUpperWord", {}, "a𐐨|", "A𐐀|"},
        {"allUpperWord", {}, "[𐐨]", "[𐐀]"},
    });

    // A caret that stands between the halves of a pair changes the whole character.
    FakeEditor editor(QString::fromUtf8("𐐨"));
    // Offset 1 lies between the two UTF-16 units of the pair.
    editor.state.selection = {1, 0};
    CommandExecutor::execute(QStringLiteral("allUpperWord"), {}, editor);
    EXPECT_EQ(editor.state.text, QString::fromUtf8("𐐀"));
    editor.state.text = TextBlocks(QString::fromUtf8("x𐐨"));
    // Here the caret splits the pair that ends the word "x𐐨". upperWord raises only the word's
    // first letter, the "x", and leaves the pair lowercase.
    editor.state.selection = {2, 0};
    CommandExecutor::execute(QStringLiteral("upperWord"), {}, editor);
    EXPECT_EQ(editor.state.text, QString::fromUtf8("X𐐨"));
}

TEST(StripCommand, RemovesBlanksLeftOfTheCursorOneStepAtATime)
{
    FakeEditor editor(QStringLiteral("a b  c   |"));
    const QStringList steps = {"a b  c|", "a b c|", "a bc|", "abc|", "abc|"};
    // Each run removes one step of blanks left of the caret: the trailing run at once, then one
    // space of the double, then each single space, and last nothing.
    for (const QString& expected : steps) {
        CommandExecutor::execute(QStringLiteral("strip"), {}, editor);
        EXPECT_EQ(editor.marked(), expected);
    }
    // In these rows, indentation is cut down to one space only once no blank is left inside the
    // line. Tabs are kept, a line break stops the strip, and each secondary cursor strips its own
    // line.
    runCommandTable({
        {"strip", {}, "    foo bar|", "    foobar|"},
        {"strip", {}, "    foobar|", " foobar|"},
        {"strip", {}, "  |  x", "|  x"},
        {"strip", {}, "a\t|", "a\t|"},
        {"strip", {}, "a  \n|b", "a  \n|b"},
        {"strip", {}, "a  |\nb  ^", "a|\nb^"},
    });
}

TEST(TimestampCommand, FormatsAFixedEnglishLine)
{
    // The day of the month is padded with a space to two places, while the hour, minute and second
    // always have two digits.
    EXPECT_EQ(editing::timestampText(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 3))),
        QStringLiteral("=== Thu Mar  5 09:04:03 2026"));
    EXPECT_EQ(editing::timestampText(QDateTime(QDate(2026, 12, 14), QTime(0, 7, 17))),
        QStringLiteral("=== Mon Dec 14 00:07:17 2026"));

    FakeEditor editor(QStringLiteral("a|^b"));
    // The secondary cursor is set to the text end, so the line is inserted at the caret after "a"
    // and again after "b".
    editor.state.secondaryCursors = {2};
    CommandExecutor::execute(
        QStringLiteral("timestamp"), {}, editor, QDateTime(QDate(2026, 3, 5), QTime(9, 4, 3)));
    EXPECT_EQ(
        editor.state.text, QStringLiteral("a=== Thu Mar  5 09:04:03 2026b=== Thu Mar  5 09:04:03 2026"));
}

TEST(MarkerCommands, SetSelectFromAndDeselect)
{
    // Without a marker, selectFromMarker drops the secondary cursors and leaves the caret where it
    // was. With one, it selects between the marker and the caret. deselect clears the marker and
    // leaves the caret at the selection start.
    runCommandTable({
        {"setMarker", {}, "ab|c", "ab@|c"},
        {"selectFromMarker", {}, "a^b|c", "ab|c"},
        {"selectFromMarker", {}, "a|bc@d", "a[bc]@d"},
        {"selectFromMarker", {}, "ab@c[d]", "ab@[c]d"},
        {"deselect", {}, "a[b]c", "a|bc"},
        {"deselect", {}, "a@b[c]d", "ab|cd"},
    });

    // A marker beyond a shortened text moves to its end.
    FakeEditor editor(QStringLiteral("|abc"));
    // The marker is placed past the end of the three-unit text, and the command clamps it to 3.
    editor.state.marker = 99;
    CommandExecutor::execute(QStringLiteral("selectFromMarker"), {}, editor);
    EXPECT_EQ(editor.marked(), QStringLiteral("[abc]@"));
}

} // namespace
