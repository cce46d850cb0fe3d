// Quick open's candidate files and what matching and ranking read of them:
// each file's name and path lower-cased and their lengths in characters.
// No widget here: the file index prepares the files on its worker, and a
// benchmark without a window can time that.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One file read the plain way, a string for each form of its path: what
// QuickOpenView::matchScore and QuickOpenView::ranksBefore take one URL by.
struct QuickOpenEntry {
    QUrl url;
    QString path;
    QString lowerName;
    QString lowerStem;
    QString lowerPath;
    qsizetype nameLength = 0;
    qsizetype pathLength = 0;

    // A name that is not UTF-8 is matched and ranked as it is shown.
    explicit QuickOpenEntry(const QUrl& fileURL);

    // Points for the lower-cased query tokens; none when some token is
    // in neither the name nor the path.
    std::optional<int> score(const QStringList& tokens) const;
    // Higher score, then shorter name, then shorter path, then path order.
    static bool ranksBefore(const QuickOpenEntry& a, int scoreA, const QuickOpenEntry& b, int scoreB);
};

// Every candidate of a list at once, matched and ranked exactly as
// QuickOpenEntry does one. The list is read in slices on all cores; each
// slice keeps its shown paths and their lower-cased forms back to back in
// two buffers, with a small record per file: reading a list of tens of
// thousands of files costs a copy of their paths, not the six strings a
// file and the grapheme walk that QuickOpenEntry takes (a path of printable
// ASCII is as many characters long as it has units).
struct QuickOpenFiles {
    QList<QUrl> urls; // in path order

    // A file's path as a row shows it, and as it is matched and ranked: a
    // name that is not UTF-8 shows each such byte as U+FFFD.
    static QString shownPath(const QUrl& url);

    // Reads `sortedURLs` (path order).
    static std::shared_ptr<const QuickOpenFiles> prepare(const QList<QUrl>& sortedURLs);

    // The files that match the lower-cased `tokens`, as indexes into `urls`,
    // best first: QuickOpenEntry::ranksBefore, ties in path order.
    std::vector<qsizetype> ranked(const QStringList& tokens) const;
    // QuickOpenEntry::score of the file at `index`.
    std::optional<int> score(qsizetype index, const QStringList& tokens) const;

private:
    struct File {
        qsizetype start = 0; // of the shown path in its slice's buffer
        qsizetype lowerStart = 0; // of the lower-cased path
        int32_t slice = 0;
        int32_t size = 0;
        int32_t lowerSize = 0;
        int32_t lowerNameStart = 0; // within the lower-cased path
        int32_t lowerStemSize = 0;
        int32_t nameLength = 0; // characters, as a reader counts them
        int32_t pathLength = 0;
    };
    struct Slice {
        QString paths;
        QString lowerPaths;
    };
    QStringView pathOf(const File& file) const
    {
        return QStringView(slices[size_t(file.slice)].paths).mid(file.start, file.size);
    }
    QStringView lowerPathOf(const File& file) const
    {
        return QStringView(slices[size_t(file.slice)].lowerPaths).mid(file.lowerStart, file.lowerSize);
    }
    std::optional<int> score(const File& file, const QStringList& tokens) const;
    // Reads the files of `sortedURLs` from `begin` to `end` into `slice`.
    void read(const QList<QUrl>& sortedURLs, qsizetype begin, qsizetype end, int32_t slice);

    std::vector<Slice> slices;
    std::vector<File> files; // one for each of `urls`
};
