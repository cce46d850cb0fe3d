// Background swatches; see BackgroundSwatches.h.
#include "editor/pane/BackgroundSwatches.h"

#include "editor/document/EditorDocument.h"
#include "settings/UserDefaults.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace
{

// Built from the header's constant on each call, so the read in storedFileBackgroundSwatch and the
// write in storeFileBackgroundSwatch use the same defaults key.
QString swatchesKey()
{
    return QString::fromLatin1(kFileBackgroundSwatchesKey);
}

// Draws a 14 x 14 transparent pixmap holding an antialiased rounded square in the colour, with
// corner radius 3 and no outline, so the menu's own background shows at the corners.
QIcon swatchImage(const QColor& color)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0, 0, 14, 14), 3, 3);
    return QIcon(pixmap);
}

} // namespace

std::optional<QString> storedFileBackgroundSwatch(const QUrl& url, const UserDefaults& defaults)
{
    if (url.isEmpty())
        return std::nullopt;
    const auto dictionary = defaults.stringDictionary(swatchesKey());
    if (!dictionary)
        return std::nullopt;
    // Looked up by standardized path, so two URLs for the same file find the same entry.
    const auto found = dictionary->find(standardizedFilePath(url));
    if (found == dictionary->end())
        return std::nullopt;
    return found.value();
}

void storeFileBackgroundSwatch(const std::optional<QString>& name, const QUrl& url, UserDefaults& defaults)
{
    // Reads, changes and writes back the whole dictionary, so the entries of other files are
    // stored again unchanged.
    QMap<QString, QString> dictionary
        = defaults.stringDictionary(swatchesKey()).value_or(QMap<QString, QString> {});
    const QString path = standardizedFilePath(url);
    if (name)
        dictionary.insert(path, *name);
    else
        dictionary.remove(path);
    defaults.setStringDictionary(swatchesKey(), dictionary);
}

QColor backgroundSwatchColor(const std::optional<QString>& fileSwatch,
    const std::optional<QString>& paneSwatch, const QMap<QString, QColor>& swatches,
    const QColor& themeBackground)
{
    // File swatch first, then pane swatch; an empty name or one missing from `swatches` falls
    // through. For example, file "Sand" undefined and pane "Sea" defined gives Sea's colour;
    // neither defined gives the theme background.
    for (const std::optional<QString>& name : {fileSwatch, paneSwatch}) {
        if (name && !name->isEmpty() && swatches.contains(*name))
            return swatches.value(*name);
    }
    return themeBackground;
}

QMenu* makeBackgroundSwatchMenu(const std::optional<QString>& currentName,
    const QMap<QString, QColor>& swatches, std::function<void(std::optional<QString>)> picked,
    QWidget* parent)
{
    // The returned menu belongs to `parent` when one is given; otherwise the caller must delete
    // it.
    auto* menu = new QMenu(parent);
    QStringList names = swatches.keys();
    // Plain UTF-16 order, whatever the locale.
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    for (const QString& name : names) {
        QAction* item = menu->addAction(name);
        item->setData(name);
        item->setCheckable(true);
        item->setChecked(currentName && *currentName == name);
        // An empty name still gets its checkable item, but no colour image.
        if (!name.isEmpty() && swatches.contains(name))
            item->setIcon(swatchImage(swatches.value(name)));
        // Each lambda keeps its own copies of `picked` and `name`; the menu is the connection's
        // context, so the connection ends with the menu.
        QObject::connect(item, &QAction::triggered, menu, [picked, name] { picked(name); });
    }
    menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear"));
    QObject::connect(clear, &QAction::triggered, menu, [picked] { picked(std::nullopt); });
    return menu;
}
