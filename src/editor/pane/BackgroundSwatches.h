// Background swatches: the swatch remembered for one file (by standardized
// path, across panes and launches, in the user defaults under
// "TollveraCode.FileBackgroundSwatches"), the choice of background colour
// from file swatch, pane swatch and theme, and the swatch submenu of the
// context menus.
#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QMenu;
class QWidget;
class UserDefaults;

inline constexpr char kFileBackgroundSwatchesKey[] = "TollveraCode.FileBackgroundSwatches";

// The swatch name stored for the file; none without a URL, without an entry,
// or when the stored value is not a dictionary of texts.
std::optional<QString> storedFileBackgroundSwatch(const QUrl& url, const UserDefaults& defaults);
// Sets (or, without a name, removes) the file's entry and stores the whole
// dictionary back; a stored value of the wrong shape is replaced.
void storeFileBackgroundSwatch(const std::optional<QString>& name, const QUrl& url, UserDefaults& defaults);

// The file swatch's colour, else the pane swatch's, else the theme
// background; a name without a defined swatch counts as none.
QColor backgroundSwatchColor(const std::optional<QString>& fileSwatch,
    const std::optional<QString>& paneSwatch, const QMap<QString, QColor>& swatches,
    const QColor& themeBackground);

// One checkable item per swatch name (sorted by UTF-16 units, so upper-case
// ASCII first) with a 14 x 14 colour image and the name as its data, checked
// when it is `currentName`; then a separator and "Clear" (no data). Every
// item calls `picked` with the chosen name, or none for "Clear".
QMenu* makeBackgroundSwatchMenu(const std::optional<QString>& currentName,
    const QMap<QString, QColor>& swatches, std::function<void(std::optional<QString>)> picked,
    QWidget* parent = nullptr);
