// The font a widget test sets where widths, heights or pixels are checked.
#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QString>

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

} // namespace testsupport
