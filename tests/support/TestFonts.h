// The font a widget test sets where widths, heights or pixels are checked.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QtEndian>

namespace testsupport
{

// DejaVu Sans Mono loaded from its file (fonts-dejavu-core), unhinted: its
// advances are the font's own, not what a machine's hinting rounds them to.
inline QFont fixedPitchTestFont(int pixelSize = 12)
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferMatch | QFont::NoFontMerging));
    return font;
}

// The fixed-pitch test font with a fallback whose glyphs stand taller:
// DejaVu Math TeX Gyre (fonts-dejavu-core) given an ascent and descent of
// 1.6 and 0.6 em and a name of its own. A row holding one of its letters
// that the fixed-pitch font lacks (such as kTallLetter) is about twice the
// font's line height, as a row of colour emoji is.
inline constexpr char32_t kTallLetter = U'\U0001D49C';
inline QFont tallFallbackTestFont(int pixelSize = 12)
{
    static const QString family = [] {
        QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QByteArray font = file.readAll();
        const auto read16 = [&](qsizetype at) { return qFromBigEndian<quint16>(font.constData() + at); };
        const auto read32 = [&](qsizetype at) { return qFromBigEndian<quint32>(font.constData() + at); };
        const auto write16
            = [&](qsizetype at, qint16 value) { qToBigEndian<qint16>(value, font.data() + at); };
        // The table directory follows the 12-byte header, 16 bytes a table.
        for (int table = 0; table < read16(4); ++table) {
            const qsizetype record = 12 + 16 * qsizetype(table);
            const QByteArray tag = font.mid(record, 4);
            const qsizetype at = read32(record + 8);
            if (tag == "hhea") { // ascender, descender, line gap
                write16(at + 4, 1600);
                write16(at + 6, -600);
                write16(at + 8, 0);
            } else if (tag == "OS/2") { // typographic and Windows metrics
                write16(at + 68, 1600);
                write16(at + 70, -600);
                write16(at + 72, 0);
                write16(at + 74, 1600);
                write16(at + 76, 600);
            }
        }
        // Another family than the installed font's, in the name table's
        // single-byte and UTF-16 records alike.
        font.replace(QByteArray("Gyre"), QByteArray("Tall"));
        font.replace(QByteArray("\0G\0y\0r\0e", 8), QByteArray("\0T\0a\0l\0l", 8));
        const int id = QFontDatabase::addApplicationFontFromData(font);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    QFont font = fixedPitchTestFont(pixelSize);
    font.setFamilies({fixedPitchTestFont(pixelSize).family(), family});
    // Glyphs the first family lacks come from the second.
    font.setStyleStrategy(QFont::PreferMatch);
    return font;
}

} // namespace testsupport
