// The subject an expression is matched in (PCRE takes no lone surrogate),
// and telling an engine's failure from the end of its matches; shared by
// the searches and the replacements of the find folder.
#pragma once

#include "highlighting/TextRange.h"

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace findreplace
{

// Whether `text` holds a surrogate half that is not part of a pair.
bool hasLoneSurrogate(QStringView text);
// `text` with each lone surrogate half replaced by U+FFFD.
QString withoutLoneSurrogates(QStringView text);
// A subject PCRE accepts: the text itself, or a repaired copy kept in
// `storage`.
QStringView matchableSubject(QStringView text, QString& storage);
// Whether a global match ended because the engine failed rather than at the
// end of the matches.
bool endedByEngineFailure(const QRegularExpressionMatchIterator& it,
    const std::optional<TextRange>& lastMatch, qsizetype subjectSize);

} // namespace findreplace
