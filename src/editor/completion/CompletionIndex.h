// The words of the project's files, per language, for word completion. The
// workspace builds a new table on its file-index thread with
// collectWordsByLanguage and stores it here on the GUI thread.
#pragma once

#include "text/TextBlocks.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Word -> number of occurrences.
using WordCounts = QHash<QString, int>;
// Language id -> its word counts.
using WordsByLanguage = QHash<QString, WordCounts>;

class CompletionIndex
{
public:
    // At most this many files of a project are read.
    static constexpr int kMaxFiles = 4000;
    // Larger files are skipped.
    static constexpr qint64 kMaxFileBytes = 1'000'000;
    // Shorter words are not counted.
    static constexpr int kMinWordLength = 3;

    WordsByLanguage wordsByLanguage;

    // The table for one language; empty when the index has nothing for it.
    WordCounts completionWords(const QString& languageId) const { return wordsByLanguage.value(languageId); }

    // Adds one to `counts` for each word of `text`: an ASCII letter or "_"
    // followed by ASCII letters, digits and "_", at least three long.
    static void countWords(QStringView text, WordCounts& counts);
    // The same over a text in blocks, a piece at a time: a word across a
    // block edge counts once, and no more than one word is copied.
    static void countWords(const TextBlocks& text, WordCounts& counts);

    // Reads the first kMaxFiles of `filePaths` (skipping unreadable, oversized
    // and non-UTF-8 files) and counts their words per language, the language
    // being `languageByExtension` of the lower-cased extension, else "text".
    // Pure: safe to run on any thread.
    static WordsByLanguage collectWordsByLanguage(
        const QStringList& filePaths, const QHash<QString, QString>& languageByExtension);
};
