// Where a highlighting pass writes its results. The editor's text storage
// implements it; tests implement it as one colour per UTF-16 unit. A pass only
// ever writes foreground colours and (in plain text) link underlines.
#pragma once

#include "highlighting/TextRange.h"

#include <QColor>

class ColorSink
{
public:
    virtual ~ColorSink() = default;
    virtual void setForegroundColor(TextRange range, const QColor& color) = 0;
    virtual void setLinkUnderline(TextRange range, bool underlined) = 0;
};
