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
#include <string>
#include <string_view>
#include <utility>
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
// QuickOpenEntry does one, with no string per file: a path of printable
// ASCII (most of them) is kept as its bytes, back to back with the others
// of its slice of the list in one buffer, lower-cased once its place in
// path order is known, and as many characters long as it has bytes; any other path keeps its shown
// and lower-cased strings and its lengths as QuickOpenEntry does. A list of
// tens of thousands of files is read in a few slices at once, and costs a
// copy of their paths, not six strings a file, the grapheme walk of every
// name and path, and the fresh pages those take.
struct QuickOpenFiles {
private:
    struct File {
        qsizetype start = 0; // in its slice's `asciiPaths`, or in `others` when `size` is negative
        int32_t slice = 0;
        int32_t size = 0;
        int32_t nameStart = 0;
        int32_t stemSize = 0;
    };
    // A path that is not all printable ASCII.
    struct Other {
        QString path;
        QString lowerPath;
        int32_t lowerNameStart = 0;
        int32_t lowerStemSize = 0;
        int32_t nameLength = 0; // characters, as a reader counts them
        int32_t pathLength = 0;
    };
    struct Slice {
        std::string asciiPaths;
        std::vector<Other> others;
    };

public:
    QList<QUrl> urls; // in path order

    // A file's path as a row shows it, and as it is matched and ranked: a
    // name that is not UTF-8 shows each such byte as U+FFFD.
    static QString shownPath(const QUrl& url);

    // Reads `sortedURLs` (path order).
    static std::shared_ptr<const QuickOpenFiles> prepare(const QList<QUrl>& sortedURLs);

    // Files read ahead, where their paths are at hand (the walk reads each
    // folder's on the thread that lists it), for joined() to make a list
    // of with no pass over the paths.
    class Batch
    {
    public:
        // Reads a file by its path as its URL's toLocalFile() gives it.
        void add(const QString& localPath);
        // The same from the bytes of its folder's path and of its name
        // where both are printable ASCII (the path is then these bytes),
        // else from `localPath`.
        void add(std::string_view folder, std::string_view name, const QString& localPath);
        // Room for `count` files of `asciiBytes` bytes in all.
        void reserve(qsizetype count, size_t asciiBytes)
        {
            files.reserve(size_t(count));
            slice.asciiPaths.reserve(asciiBytes);
        }
        qsizetype size() const { return qsizetype(files.size()); }

    private:
        friend struct QuickOpenFiles;
        Slice slice;
        std::vector<File> files;
        int32_t joinedAs = -1; // the slice it became
    };
    // The list of `sortedURLs` whose i-th file is the `walkedAt(i).second`-th
    // read into batch `walkedAt(i).first`: the same list prepare() makes of
    // them. What the batches read is moved into the list.
    template <typename WalkedAt>
    static std::shared_ptr<const QuickOpenFiles> joined(const QList<QUrl>& sortedURLs, WalkedAt walkedAt)
    {
        auto list = std::make_shared<QuickOpenFiles>();
        list->urls = sortedURLs;
        list->files.resize(size_t(sortedURLs.size()));
        for (size_t i = 0; i < list->files.size(); ++i) {
            const auto [batch, index] = walkedAt(i);
            if (batch->joinedAs < 0) {
                batch->joinedAs = int32_t(list->slices.size());
                list->slices.push_back(std::move(batch->slice));
            }
            list->files[i] = batch->files[index];
            list->files[i].slice = batch->joinedAs;
        }
        list->finishReading();
        return list;
    }

    // A match's rank as two numbers, lower first: its score's complement
    // and its name's length, then its path's length and its place in path
    // order. The last differs for every file, so the order is total and
    // the same whichever files were tried.
    struct RankKey {
        uint64_t scoreAndName;
        uint64_t pathAndPlace;
        bool operator<(const RankKey& other) const
        {
            return scoreAndName != other.scoreAndName ? scoreAndName < other.scoreAndName
                                                      : pathAndPlace < other.pathAndPlace;
        }
    };
    // The rows of a query: every file in list order (the empty query), or
    // the files that match it, put in order only as far as they are read.
    // Its buffers are kept from one key to the next: once they have grown
    // to the list's size, a key allocates nothing in proportion to it.
    class Ranking
    {
    public:
        size_t size() const { return count; }
        // Rows before this one are in order; reading one past them orders
        // the rest (QuickOpenFiles::fileAt).
        size_t orderedRows() const { return ordered; }
        bool isOrdered() const { return ordered == count; }
        // No rows, the buffers kept.
        void clear()
        {
            everyFile = false;
            count = ordered = 0;
            matches.clear();
            keys.clear();
        }

    private:
        friend struct QuickOpenFiles;
        bool everyFile = false;
        size_t count = 0;
        size_t ordered = 0;
        std::vector<int32_t> matches; // indexes into `urls`, in list order
        std::vector<RankKey> keys; // each match's, parallel to `matches`
        std::vector<RankKey> best; // while ranking: a heap of the best matches
        std::vector<RankKey> sorted; // every key, ordered once a row past the best is read
        std::vector<int32_t> rows; // [0, ordered): the file of each row in order
    };

    // Every file in list order: the rows of an empty query.
    void rankEveryFile(Ranking& ranking) const;
    // The files that match the lower-cased `tokens`, best first:
    // QuickOpenEntry::ranksBefore, ties in path order; the best
    // `orderedCount` are put in order, the rest when a row past them is
    // read. With `narrowing`, only the files `ranking` holds are tried:
    // the last query's matches, when the new tokens narrow its tokens.
    void rank(const QStringList& tokens, bool narrowing, size_t orderedCount, Ranking& ranking) const;
    // The file (an index into `urls`) at `row` (below ranking.size()),
    // ordering the rows past the best first when it is one of them. A row
    // once read keeps its file.
    qsizetype fileAt(Ranking& ranking, size_t row) const;
    // Puts every row of `ranking` in order.
    void finishOrdering(Ranking& ranking) const;
    // Every match of `tokens` in order, as indexes into `urls`.
    std::vector<qsizetype> ranked(const QStringList& tokens) const;
    // Whether every file that matches the tokens `after` also matches the
    // tokens `before` (each of `before` is within one of `after`), so that
    // the files matching `after` can be looked for among those matching
    // `before` alone.
    static bool narrows(const QStringList& before, const QStringList& after);
    // QuickOpenEntry::score of the file at `index`.
    std::optional<int> score(qsizetype index, const QStringList& tokens) const;

    // A token as the paths kept as bytes are searched for it: none when it
    // is not ASCII (then it is in no such path); in every one when it lies
    // within the start they all share (the project's folder, often a long
    // one); else an occurrence can only start from `searchFrom` on.
    struct AsciiToken {
        std::optional<std::string> bytes;
        bool inEveryPath = false;
        size_t searchFrom = 0;
    };

private:
    std::string_view asciiPathOf(const File& file) const
    {
        return std::string_view(slices[size_t(file.slice)].asciiPaths)
            .substr(size_t(file.start), size_t(file.size));
    }
    // `bytes`: the tokens as the paths kept as bytes are searched for them.
    std::optional<int> score(
        const File& file, const QStringList& tokens, const std::vector<AsciiToken>& bytes) const;
    std::vector<AsciiToken> asciiTokens(const QStringList& tokens) const;

    // The rank of the file at `index` with `points`.
    RankKey rankKey(size_t index, int points) const;

    // Once the files are read: fills `pathOrder` and `byPathOrder`, then
    // lower-cases the paths kept as bytes.
    void finishReading();

    // Reads the file whose shown path is `path` into `slice` and `file`
    // (but for the slice's index).
    static void read(const QString& path, Slice& slice, File& file);
    // Reads the files of `sortedURLs` from `begin` to `end` into `slice`.
    void read(const QList<QUrl>& sortedURLs, qsizetype begin, qsizetype end, int32_t slice);

    std::vector<Slice> slices;
    std::vector<File> files; // one for each of `urls`
    // The last tie-break of a ranking, made once so that ranking compares
    // numbers alone: each file's place in the code-point order of the shown
    // paths (equal paths in list order), and the file at each place.
    std::vector<int32_t> pathOrder;
    std::vector<int32_t> byPathOrder;
    // The lower-cased start every path kept as bytes shares.
    std::string sharedStart;
};
