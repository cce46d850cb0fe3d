// The two passes the Markdown scanner runs over an ordinary line (one that is
// not a fence, heading, quote, rule or indented code line).
#pragma once

#include <QStringView>

class ScanContext;

// The end of the line starting at `position`, past its terminator (LF, CR,
// CR LF, U+0085, U+2028 or U+2029); the text's length for a last line
// without one.
qsizetype markdownLineEnd(QStringView text, qsizetype position);

// A bullet ("-", "*" or "+" followed by a space) or an ordered-list number
// (digits and a "."), after leading spaces, in the operator colour.
void colorMarkdownListMarker(ScanContext& context, qsizetype lineStart, qsizetype lineEnd);

// Code spans, inline links and emphasis markers of [lineStart, lineEnd).
void colorMarkdownInline(ScanContext& context, qsizetype lineStart, qsizetype lineEnd);
