// Colouring for a language mode whose id has no scanner of its own: regular
// expressions built from the mode's string delimiters, comment markers,
// keywords and punctuation, plus one fixed number pattern. The passes run in
// the order below over the whole scanned text; a later pass overwrites an
// earlier one where they overlap (a keyword inside a string ends up in the
// keyword colour). An expression that does not compile leaves only its own
// pass (or delimiter, or marker) out.
#pragma once

#include <QRegularExpressionMatch>
#include <QSet>
#include <QString>
#include <QStringList>

class QColor;
class ScanContext;

// All passes, in order: strings, comments, numbers, keywords, punctuation.
void colorByMode(ScanContext& context);

void colorModeStrings(ScanContext& context);
void colorModeComments(ScanContext& context);
void colorModeNumbers(ScanContext& context);
void colorModeKeywords(ScanContext& context);
void colorModePunctuation(ScanContext& context);

// Colours the range of a match (positions in the scanned text) through the
// colouring step; a match that found nothing is ignored.
void colorMatch(const QRegularExpressionMatch& match, ScanContext& context, const QColor& color);

// Each string escaped so that it matches literally, in the set's order.
QStringList escapedPatterns(const QSet<QString>& strings);
