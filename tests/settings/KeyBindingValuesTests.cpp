// Key-binding values as the settings deliver them, read into commands, and
// the argument accessors with their saturating number reads.
#include <gtest/gtest.h>

#include "settings/KeyBindingValues.h"
#include "settings/TollveraCSONBackend.h"

#include <cmath>
#include <limits>

namespace
{

// Parses with the CSON backend. If parsing fails, it records a test failure and returns an invalid
// QVariant, so the test goes on and its own checks fail.
QVariant cson(const char* text)
{
    const auto value = TollveraCSONBackend::parseCSON(QString::fromUtf8(text));
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(QVariant());
}

// Keeps only the command names, for checks that ignore arguments.
QStringList names(const QList<EditorCommand>& commands)
{
    QStringList result;
    for (const EditorCommand& command : commands)
        result << command.name;
    return result;
}

TEST(KeyBindingValues, ParsesEveryShapeOfBindingValue)
{
    // A single string becomes one command with no arguments.
    EXPECT_EQ(parseKeymapValue(cson("copy")), (QList<EditorCommand> {{"copy", {}}}));
    // Names are taken as written.
    EXPECT_EQ(names(parseKeymapValue(cson("\"copy \""))), QStringList {"copy "});

    // In the shorthand map, the bare word becomes the name, and the other keys become arguments
    // with LongLong numbers.
    EXPECT_EQ(parseKeymapValue(cson("{camelCase words: 3}")),
        (QList<EditorCommand> {{"camelCase", {{"words", 3LL}}}}));
    // Every other key is kept as an argument, including lists and null.
    EXPECT_EQ(parseKeymapValue(cson("{moveCursor offset: -1 extra: [1] flag: none}")),
        (QList<EditorCommand> {{"moveCursor",
            {{"offset", -1LL}, {"extra", QVariantList {1LL}}, {"flag", QVariant::fromValue(nullptr)}}}}));

    // Each element of a list adds its commands, in order.
    EXPECT_EQ(names(parseKeymapValue(cson("[{selectFromMarker} {copy} {deselect}]"))),
        (QStringList {"selectFromMarker", "copy", "deselect"}));
    // Nested lists flatten; elements that name nothing are skipped.
    EXPECT_EQ(names(parseKeymapValue(cson("[[[copy]] 5 {a: 1} {\"#\": 2} paste [] null]"))),
        (QStringList {"copy", "paste"}));

    // None of these values gives a named command: a map without a string "#", a map inside a map,
    // a number, null, a bool or an empty list.
    for (const char* nothing : {"{a: 1}", "{\"#\": 2}", "{{copy}}", "5", "null", "true", "[]"})
        EXPECT_TRUE(parseKeymapValue(cson(nothing)).isEmpty()) << nothing;
    // An invalid QVariant gives no commands.
    EXPECT_TRUE(parseKeymapValue(QVariant()).isEmpty());
    // A QStringList is accepted as well as the QVariantList the reader produces.
    EXPECT_EQ(names(parseKeymapValue(QStringList {"cut", "paste"})), (QStringList {"cut", "paste"}));
}

TEST(KeyBindingValues, IntegerArgumentReadsNumbersOnly)
{
    // The argument map mixes every kind of value, so one read can be checked per kind.
    const QVariantMap arguments = cson("{words: 2.9 negative: -2.9 flag: true big: 9007199254740993 "
                                       "text: \"3\" list: [3] map: {a: 3} nothing: null}")
                                      .toMap();
    // Doubles are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(integerArgument("words", arguments), 2);
    EXPECT_EQ(integerArgument("negative", arguments), -2);
    // true reads as 1, and a LongLong above 2^53 stays exact.
    EXPECT_EQ(integerArgument("flag", arguments), 1);
    EXPECT_EQ(integerArgument("big", arguments), 9007199254740993LL);
    // Strings are not parsed, so "3" gives nothing. Containers, null and absent keys give nothing
    // too.
    for (const char* none : {"text", "list", "map", "nothing", "missing"})
        EXPECT_EQ(integerArgument(none, arguments), std::nullopt) << none;
}

TEST(KeyBindingValues, IntegerArgumentSaturatesInsteadOfOverflowing)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const double infinity = std::numeric_limits<double>::infinity();
    // Each value lies at or beyond the limits of qint64, or is not a number at all.
    const QVariantMap arguments {
        {"huge", 1e300},
        {"tiny", -1e300},
        {"inf", infinity},
        {"minusInf", -infinity},
        {"edge", 0x1p63},
        {"minEdge", -0x1p63},
        {"nan", std::nan("")},
        {"unsigned", std::numeric_limits<qulonglong>::max()},
        {"float", 3.5f},
    };
    EXPECT_EQ(integerArgument("huge", arguments), kMax);
    EXPECT_EQ(integerArgument("tiny", arguments), kMin);
    EXPECT_EQ(integerArgument("inf", arguments), kMax);
    EXPECT_EQ(integerArgument("minusInf", arguments), kMin);
    // 2^63 is one past the qint64 maximum, so it is clamped to the maximum. -2^63 is exactly the
    // minimum.
    EXPECT_EQ(integerArgument("edge", arguments), kMax);
    EXPECT_EQ(integerArgument("minEdge", arguments), kMin);
    // NaN has no integer value, so the result is empty rather than clamped.
    EXPECT_EQ(integerArgument("nan", arguments), std::nullopt);
    // The unsigned maximum is larger than the qint64 maximum and is clamped to it.
    EXPECT_EQ(integerArgument("unsigned", arguments), kMax);
    // A float is read like a double, so 3.5 gives 3.
    EXPECT_EQ(integerArgument("float", arguments), 3);
    // The same through the reader: a literal too large for 64 bits arrives as a double.
    EXPECT_EQ(integerArgument("n", cson("{n: 99999999999999999999}").toMap()), kMax);
    // -99999999999999999999 also arrives as a double, below the qint64 range, and is clamped to
    // the minimum.
    EXPECT_EQ(integerArgument("n", cson("{n: -99999999999999999999}").toMap()), kMin);
}

TEST(KeyBindingValues, BoolArgumentReadsNumbersAsTruth)
{
    // true, false, numbers and other kinds are mixed in one map for the truth reads below.
    const QVariantMap arguments = cson("{yes: true no: false zero: 0 one: 1 half: 0.5 minus: -3 "
                                       "text: \"false\" list: [] nothing: none}")
                                      .toMap();
    EXPECT_EQ(boolArgument("yes", arguments), true);
    EXPECT_EQ(boolArgument("no", arguments), false);
    // Zero is false, and any nonzero number is true, including 0.5 and -3.
    EXPECT_EQ(boolArgument("zero", arguments), false);
    EXPECT_EQ(boolArgument("one", arguments), true);
    EXPECT_EQ(boolArgument("half", arguments), true);
    EXPECT_EQ(boolArgument("minus", arguments), true);
    // The text "false", an empty list, null and a missing key all give nothing. Text is never read
    // as a bool.
    for (const char* none : {"text", "list", "nothing", "missing"})
        EXPECT_EQ(boolArgument(none, arguments), std::nullopt) << none;
    // NaN is not equal to zero, so it counts as true.
    EXPECT_EQ(boolArgument("nan", QVariantMap {{"nan", std::nan("")}}), true);
}

} // namespace
