// The highlighted occurrences of a selected word in a tab: the word and the
// ranges of its selected whole-word occurrences, in the order they were
// selected (the first is the primary one).
#pragma once

#include "highlighting/TextRange.h"

#include <QString>

#include <vector>

struct SelectedWordOccurrences {
    QString word;
    std::vector<TextRange> ranges;
    bool operator==(const SelectedWordOccurrences&) const = default;
};
