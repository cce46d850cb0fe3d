// The small pictures of the project tree's rows: a folder symbol, a document
// symbol (both tinted by the caller's colour) and two-letter language badges
// drawn as coloured text in a 16 x 14 box.
#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

struct LanguageBadge {
    QString label;
    QString colorText; // "#RRGGBB"
};

// Language id to badge, for the 20 built-in languages.
const QHash<QString, LanguageBadge>& languageBadgeTable();

// The size of a row icon, in device-independent pixels.
inline constexpr int kTreeIconWidth = 16;
inline constexpr int kTreeIconHeight = 14;

// Draws `label` centred in `rect` in a 9-pixel bold monospaced font.
bool drawLanguageBadge(QPainter& painter, const QString& label, const QColor& color, const QRectF& rect);

// A badge image for the label and colour.
QIcon makeLanguageBadgeIcon(const QString& label, const QColor& color);

// The folder and document symbols in the given colour (made once per colour).
QIcon folderSymbolImage(const QColor& tint);
QIcon documentSymbolImage(const QColor& tint);
