// A vertical scroll bar drawn in a theme's colours: its groove the
// background, its handle the foreground blended into it. Drawn flat, it
// costs a few solid fills, where the default style's gradients are spread
// over the thread pool each time the bar repaints (at every change of the
// text's height).
#pragma once

#include <QColor>

class QScrollBar;

void setThemedScrollBarColors(QScrollBar* bar, const QColor& background, const QColor& foreground);
