// Word, sub-word and line boundaries in a text, in UTF-16 units. Pure
// functions shared by the editing commands and the terminal's line editing;
// every location is clamped to the text first, and each reads only the units
// near its location, so a command at a caret costs the same in any size of
// text.
#pragma once

#include "highlighting/TextRange.h"
#include "text/TextBlocks.h"

#include <QString>

// Underscore, a surrogate unit or a Unicode letter, mark or number.
bool isWordUnit(QChar unit);

// The whole line holding `location`, its line break included (CR LF is one
// break).
TextRange lineRangeAtLocation(qsizetype location, const TextBlocks& text);

// The end of the next word (forward) or the start of the previous one.
qsizetype locationAfterSkippingWord(qsizetype location, bool forward, const TextBlocks& text);

// The first non-blank position of a line, or the end of its blanks.
qsizetype lineContentStart(TextRange lineRange, const TextBlocks& text);
// Just after the last non-blank of a line before its break; the line start
// when the line is blank.
qsizetype lineContentEnd(TextRange lineRange, const TextBlocks& text);

// Sub-word classes: 0 lower (and other letters and marks), 1 upper, 2 digit,
// 3 underscore, 4 anything else (surrogates included).
int subwordCharacterClass(qsizetype index, const TextBlocks& text);
TextRange subwordRangeBeforeLocation(qsizetype location, const TextBlocks& text);
TextRange wordsRangeBeforeLocation(qint64 count, qsizetype location, const TextBlocks& text);

// The run of word units at or just before `location`; empty at the location
// when there is none.
TextRange wordRangeAtLocation(qsizetype location, const TextBlocks& text);

QString leadingIndentation(QStringView text);
// The blanks and tabs that open a line.
QString lineIndentation(TextRange lineRange, const TextBlocks& text);
QString indentationOfNearestNonBlankLine(TextRange lineRange, const TextBlocks& text);
