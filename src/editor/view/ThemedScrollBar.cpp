// Scroll bars in a theme's colours; see ThemedScrollBar.h.
#include "editor/view/ThemedScrollBar.h"

#include <QScrollBar>

namespace
{
constexpr int kWidth = 12; // pixels
}

void setThemedScrollBarColors(QScrollBar* bar, const QColor& background, const QColor& foreground)
{
    if (!bar)
        return;
    const auto blend = [&](qreal amount) {
        return QColor::fromRgbF(float(background.redF() + (foreground.redF() - background.redF()) * amount),
            float(background.greenF() + (foreground.greenF() - background.greenF()) * amount),
            float(background.blueF() + (foreground.blueF() - background.blueF()) * amount));
    };
    // A style sheet, since the styles draw a scroll bar from palette roles
    // that differ from style to style.
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: %4px; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %2; min-height: 24px;"
                       " border-radius: 4px; margin: 2px; }"
                       "QScrollBar::handle:vertical:hover { background: %3; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: none; }")
            .arg(background.name(), blend(0.3).name(), blend(0.45).name())
            .arg(kWidth));
}
