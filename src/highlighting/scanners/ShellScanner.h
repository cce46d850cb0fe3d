// The recognisers of the shell scanner. isShellCommentStart also decides
// where "#" opens a comment in the YAML and TOML scanners.
#pragma once

#include "highlighting/ScannerBlocks.h"

#include <QStringView>

#include <optional>

// A "#" at `position` starts a comment: it stands at the text's start or
// after a blank, ";", "|", "&" or "(", where a new shell word can begin.
bool isShellCommentStart(QStringView text, qsizetype position);
// A "#" at `position` that starts a comment (isShellCommentStart): the
// comment's end, its lineEnd; empty otherwise.
inline std::optional<qsizetype> shellCommentEnd(QStringView text, qsizetype position)
{
    if (scan::unitAt(text, position) != u'#' || !isShellCommentStart(text, position))
        return std::nullopt;
    return scan::lineEnd(text, position);
}

// From a "$": the end of a variable or substitution. "${...}" runs to the
// first "}" (no nesting), "$(...)" to its balancing ")" across lines and
// nested parentheses (both to the text's end when unclosed); "$name",
// "$1" and the special parameters "$?", "$@", "$#", "$$", "$*", "$!", "$-".
// Empty for "$" before anything else or at the text's end.
std::optional<qsizetype> shellVariableEnd(QStringView text, qsizetype position);
