// Font sizes are device-independent pixels, like every other length of the
// window: a 13 is a font 13 pixels high, not 13 typographic points.
#include "settings/FontSizes.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include <limits>

namespace
{

TEST(FontSizes, ASizeIsAWholeNumberOfPixels)
{
    struct Case {
        qreal size;
        int pixels;
    };
    for (const Case c : {Case {13, 13}, Case {12.4, 12}, Case {13.5, 14}, Case {2, 2}, Case {0, 1},
             Case {-4, 1}, Case {std::numeric_limits<qreal>::quiet_NaN(), 1}, Case {1e12, 4096}}) {
        const QFont font = monospacedSystemFont(c.size);
        EXPECT_EQ(font.pixelSize(), c.pixels) << c.size;
        EXPECT_EQ(sizeOfFont(font), c.pixels) << c.size;
    }
    // What is drawn: at 96 dots per inch a 13-point font would be 17 pixels
    // and its digits about 10 wide.
    const QFont editor = monospacedSystemFont(13);
    EXPECT_EQ(QFontInfo(editor).pixelSize(), 13);
    EXPECT_LT(QFontMetricsF(editor).horizontalAdvance(QLatin1Char('0')), 9);
    EXPECT_EQ(QFontInfo(systemFontOfSize(11, QFont::Medium)).pixelSize(), 11);

    // A font someone gave in points reports the pixels it resolves to.
    QFont points;
    points.setPointSizeF(12);
    EXPECT_EQ(sizeOfFont(points), QFontInfo(points).pixelSize());
}

TEST(FontSizes, MonospacedFontsHaveEvenAdvancesAndAnUnknownFamilyFallsBack)
{
    const QFont system = monospacedSystemFont(12, QFont::Bold);
    const QFontMetricsF metrics(system);
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << QFontInfo(system).family().toStdString();
    EXPECT_EQ(system.weight(), QFont::Bold);
    EXPECT_EQ(system.styleHint(), QFont::Monospace);

    for (const QString& missing : {QString(), QStringLiteral("No Such Font Family 12345")})
        EXPECT_EQ(monospacedFontNamed(missing, 15), monospacedSystemFont(15)) << missing.toStdString();

    QString installed;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            installed = family;
            break;
        }
    }
    ASSERT_FALSE(installed.isEmpty()) << "no monospaced family installed";
    const QFont named = monospacedFontNamed(installed, 15);
    EXPECT_EQ(named.family(), installed);
    EXPECT_EQ(QFontInfo(named).pixelSize(), 15);
}

} // namespace
