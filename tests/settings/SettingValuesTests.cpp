// Coercion of parsed settings values: booleans, string lists and saturating
// numbers.
#include "settings/SettingValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Numbers are true when non-zero. Strings are trimmed and matched without regard to case against
// yes, no, 1 and 0. Anything else, including null, an invalid value and a list, gives nullopt.
TEST(SettingValues, BoolCoercionTable)
{
    struct Case {
        QVariant value;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {true, true},
        {false, false},
        {QVariant::fromValue<qint64>(0), false},
        {QVariant::fromValue<qint64>(-3), true},
        {0.0, false},
        {0.5, true},
        {QStringLiteral(" No \n"), false},
        {QStringLiteral("YES"), true},
        {QStringLiteral("1"), true},
        {QStringLiteral("0"), false},
        {QStringLiteral("maybe"), std::nullopt},
        {QVariant(), std::nullopt},
        {QVariant::fromValue(nullptr), std::nullopt},
        {QVariantList {true}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coerceSettingBool(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(SettingValues, StringListKeepsTextBooleansAndNumbersInOrder)
{
    const QVariantList list {QStringLiteral("a"), true, QVariant::fromValue<qint64>(42), 1.5, QVariantMap(),
        QVariant::fromValue(nullptr), QStringLiteral("b")};
    // Text, booleans and numbers become strings in their original order, while the map and the
    // null are dropped.
    EXPECT_EQ(coerceSettingStringList(list),
        (QStringList {QStringLiteral("a"), QStringLiteral("true"), QStringLiteral("42"),
            QStringLiteral("1.5"), QStringLiteral("b")}));
    // Fractions keep the digits the file wrote.
    EXPECT_EQ(coerceSettingStringList(QVariantList {0.1, -2.25, 1e-7}),
        (QStringList {QStringLiteral("0.1"), QStringLiteral("-2.25"), QStringLiteral("1e-07")}));
    // A value that is not a list yields an empty list, even a single string.
    EXPECT_TRUE(coerceSettingStringList(QStringLiteral("cpp")).isEmpty());
    EXPECT_TRUE(coerceSettingStringList(QVariant()).isEmpty());
}

TEST(SettingValues, IntegerReadsSaturateAndNeverOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // Fractions truncate toward zero, values beyond the qint64 range saturate at its ends, and NaN
    // gives 0.
    EXPECT_EQ(settingInteger(2.9), 2);
    EXPECT_EQ(settingInteger(-2.9), -2);
    EXPECT_EQ(settingInteger(true), 1);
    EXPECT_EQ(settingInteger(1e300), max);
    EXPECT_EQ(settingInteger(-1e300), min);
    EXPECT_EQ(settingInteger(inf), max);
    EXPECT_EQ(settingInteger(-inf), min);
    EXPECT_EQ(settingInteger(std::nan("")), 0);
    // 2^63 is one past the qint64 maximum, so it must saturate rather than convert. Strings are
    // never parsed as numbers by either reader.
    EXPECT_EQ(settingInteger(9223372036854775808.0), max);
    EXPECT_EQ(settingInteger(QVariant::fromValue<quint64>(std::numeric_limits<quint64>::max())), max);
    EXPECT_EQ(settingInteger(QStringLiteral("3")), std::nullopt);
    EXPECT_EQ(settingDouble(false), 0.0);
    EXPECT_EQ(settingDouble(QStringLiteral("3")), std::nullopt);
}
