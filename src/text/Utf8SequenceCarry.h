// Carrying a file's kept ill-formed UTF-8 sequences over to another version
// of its text, e.g. the unsaved text a project remembered for it: each
// sequence whose U+FFFD lies in a stretch both texts share (found by a line
// diff, then by common starts and ends inside the changed stretches) keeps
// its bytes at its new position. Sequences inside changed text are dropped,
// as an edit there would have dropped them.
#pragma once

#include "text/Utf8.h"

#include <QStringView>

#include <vector>

std::vector<Utf8InvalidSequence> carryInvalidUtf8Sequences(
    QStringView fileText, const std::vector<Utf8InvalidSequence>& sequences, QStringView newText);
