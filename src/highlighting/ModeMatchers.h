// Matchers for the string and block-comment passes of the mode-driven
// colouring. They find exactly what these expressions find:
//
//   string with delimiter D:   D(?:\\.|[^D\n])*D   ('"', "'" and longer D)
//   string with a backtick:    `(?:\\.|[^`])*`
//   block comment (O, C):      O(?s:.*?)C
//
// ("." stopping at every Unicode line break), but in linear time. The
// expressions backtrack: a backslash may start an escape or stand alone, so a
// quote followed by many backslashes and no closing quote takes exponential
// time, and every unclosed comment opener searches to the end of the text.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

using MatchFound = std::function<void(qsizetype start, qsizetype end)>;

// Every match of the string expression of `delimiter`, in text order, as the
// regular-expression engine would report them (leftmost, greedy, each search
// going on after the previous match). An empty delimiter matches each
// non-empty run of units between line feeds.
void forEachModeString(QStringView text, const QString& delimiter, const MatchFound& found);

// Every block comment from `open` to the first `close` after it. Both markers
// empty is left to the caller (that expression matches single units).
void forEachBlockComment(
    QStringView text, const QString& open, const QString& close, const MatchFound& found);
