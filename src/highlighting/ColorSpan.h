// One run of a colour over a range of text: what a background highlighting
// pass hands back to be applied on the GUI thread.
#pragma once

#include "highlighting/TextRange.h"

#include <QColor>

struct ColorSpan {
    TextRange range;
    QColor color;

    bool operator==(const ColorSpan&) const = default;
};
