// The recognisers of the HTML scanner. dashedNameEnd also reads keys and
// names in the YAML and TOML scanners.
#pragma once

#include <QStringView>

#include <optional>

// The end of the run of ASCII letters, digits, "_", "-" and `extra` that
// starts at `position` (the position itself when the run is empty). HTML
// passes ":" for namespace prefixes.
qsizetype dashedNameEnd(QStringView text, qsizetype position, char16_t extra);

// From "<!--": the index after the first "-->" found from position + 4 (so
// "<!-->" closes nothing), or the text length.
qsizetype htmlCommentEnd(QStringView text, qsizetype position);

// From "<!": the index after the first ">" from position + 2, or the text
// length.
qsizetype htmlDeclarationEnd(QStringView text, qsizetype position);

// The most name units a character reference may have before its ";".
inline constexpr qsizetype kHtmlEntityNameLimit = 11;

// From "&": an optional "#", 1 to kHtmlEntityNameLimit ASCII letters, digits
// or "_", then ";"; the index after the ";". Empty otherwise. The look-ahead
// never passes the name limit, so a text of bare "&" stays linear.
std::optional<qsizetype> htmlEntityEnd(QStringView text, qsizetype position);
