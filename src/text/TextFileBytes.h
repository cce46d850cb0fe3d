// The bytes a text is written to its file as: a leading byte-order mark
// when the file had one, then the text as UTF-8 with the kept ill-formed
// sequences as they were. A save writes exactly these, and git line marks
// compare exactly these with the committed version.
#pragma once

#include "text/TextBlocks.h"
#include "text/Utf8.h"

#include <QByteArray>

#include <vector>

QByteArray textFileBytes(
    const TextBlocks& text, const std::vector<Utf8InvalidSequence>& keptSequences, bool withByteOrderMark);
