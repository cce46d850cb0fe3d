// Web addresses in plain text: the one expression that finds them, the
// trimming of trailing punctuation, and the link under an index. Shared by
// the highlighter (plain text), the editor and the terminal; safe to call
// from any thread.
#pragma once

#include "highlighting/TextRange.h"

#include <QList>
#include <QRegularExpression>
#include <QStringView>
#include <QUrl>

#include <optional>

// The link expression: "http" or "https" in any letter case, "://", then
// every character up to white space, "<", ">", a quote or a backtick. Each
// thread gets its own compiled copy (a QRegularExpression may not be matched
// from two threads at once); empty when it failed to compile.
const QRegularExpression* linkRegex();

// The links of `text` in text order: each match of linkRegex with trailing
// ".", ",", ";", ":", "!", "?", "]", "}" and quotes trimmed off, and a
// closing ")" trimmed unless the link holds at least as many "(" as ")";
// links shorter than 9 units are dropped.
QList<TextRange> linkRanges(QStringView text);

// The URL of the link whose range contains `index` (UTF-16 units of `text`);
// empty when there is none or its text is no valid URL.
std::optional<QUrl> linkURLInString(qsizetype index, QStringView text);
