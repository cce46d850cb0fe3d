// Word completion: the partial word before the caret and the ranked list of
// words that complete it. Plain functions over the text, so the pane, its
// tests and its benchmarks share them.
#pragma once

#include "editor/completion/CompletionIndex.h"
#include "highlighting/TextRange.h"
#include "settings/LanguageMode.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Where candidate words come from besides the text being edited.
struct CompletionSources {
    WordCounts projectWords; // the project's words of the tab's language
    QSet<QString> keywords; // the language's keywords (C++ adds the built-in ones)
    QSet<QString> types; // the language's type names
};

namespace completion
{

// The list never holds more words than this.
constexpr int kMaxCandidates = 50;

// Score weights per source: one occurrence in the text, one in the project,
// a keyword, a type name.
constexpr int kTextWordScore = 100;
constexpr int kProjectWordScore = 1;
constexpr int kKeywordScore = 500;
constexpr int kTypeScore = 400;

// The sources of a tab in `mode`: its keywords (for "cpp" joined by the
// highlighter's built-in C++ keywords) and types, and the project's words.
CompletionSources completionSourcesFor(
    const LanguageMode& mode, WordCounts projectWords, const QSet<QString>& cppBuiltinKeywords = {});

// True for "_" and for letters, marks and numbers of any script (never a
// surrogate half: a character outside the basic plane ends a word here).
bool isPartialWordUnit(QChar c);

// The run of word units that ends at `caret` (clamped into the text).
TextRange partialWordRange(const TextBlocks& text, qsizetype caret);

// The words that complete the text in `range`, best first, at most
// kMaxCandidates; empty for an empty range or one past the end of the text.
QStringList completionCandidates(const TextBlocks& text, TextRange range, const CompletionSources& sources);

} // namespace completion
