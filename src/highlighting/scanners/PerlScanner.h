// The recognisers of the Perl scanner.
#pragma once

#include <QStringView>

#include <optional>

// From the start of the line holding a POD directive ("=head1", "=pod", ...):
// the end of the line that begins with "=cut", its line break included, or
// the text length. The opening line never closes the block, so a stray "=cut"
// line opens one. Lines end as the platform's line ranges do: after LF, CR,
// CR LF, U+0085, U+2028 or U+2029.
qsizetype podBlockEnd(QStringView text, qsizetype position);

// From a "$", "@" or "%": the end of a variable. A sigil with an identifier
// or digits (after "$#", the last-index form), or "$" with one punctuation
// unit ("$_" is an identifier, "$&", "$$", "$#"). Empty for "@" and "%"
// without a name and for "$" before a blank, a quote or the text's end.
std::optional<qsizetype> perlVariableEnd(QStringView text, qsizetype position);
