// The order of a project's file paths, as quick open, the file index and
// project find show them. Touches no window state: any thread.
#pragma once

#include <QCollator>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

// The order of project file paths as a reader expects it: case-insensitive
// in the user's collation (in Turkish "I" is the capital of dotless "ı"),
// paths that differ only in letter case in plain order, so the result never
// depends on the order the files came in. Paths of plain ASCII are compared
// character by character through a weight table wherever the collation
// orders such text that way, without a collation key; any other path gets
// its key. The C locale's and English's tables are kept in the code, so a
// list the table orders there never loads the collation's data (the
// collator is set up when a first key is needed); another locale's table is
// worked out from its collation once, and a collation that joins or passes
// over characters (Czech "ch", Danish "aa") has none.
class ProjectPathOrder
{
public:
    // For the default locale.
    ProjectPathOrder();
    explicit ProjectPathOrder(const QLocale& locale);
    ProjectPathOrder(const ProjectPathOrder&) = delete;
    ProjectPathOrder& operator=(const ProjectPathOrder&) = delete;

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    // Safe to call from several threads at once.
    int compare(QStringView a, QStringView b) const;
    // The same for two paths' bytes when both are ASCII the weight table
    // covers; nothing otherwise.
    std::optional<int> compareBytes(std::string_view a, std::string_view b) const;
    // Whether every path under `folder` (bytes, no trailing "/") sorts after
    // `path`: known only where the table covers both; false otherwise.
    bool everyPathUnderSortsAfter(std::string_view folder, std::string_view path) const;
    // The order that sorts `paths`.
    std::vector<qsizetype> sortedOrder(const QStringList& paths) const;

    // Whether the weight table orders text holding these bytes (and "/").
    bool coversBytes(std::string_view text) const;
    // How the paths under two entries of one folder sort, the names as bytes
    // the table covers: a file's path ends in its name, a folder's go on
    // with "/". Negative when every path under `a` sorts before every path
    // under `b`, positive for after; zero only for two folders named alike
    // but for letter case, whose files interleave.
    int compareSiblings(std::string_view a, bool aIsFolder, std::string_view b, bool bIsFolder) const;

private:
    enum class Mode {
        codePoints, // the C locale: case-folded text in code-point order
        weightTable, // printable ASCII by the table, anything else by key
        keysOnly,
    };
    bool tableCovers(char16_t c) const;
    bool tableCovers(QStringView path) const;
    // The collator, set up on first use (by any thread).
    const QCollator& readyCollator() const;
    QCollatorSortKey keyOf(QStringView path) const;
    QString keyText(QStringView path) const;
    template <typename Text> int compareByTable(const Text& a, const Text& b) const;
    int compareKeys(
        QStringView a, const QCollatorSortKey& keyA, QStringView b, const QCollatorSortKey& keyB) const;

    QCollator collator;
    mutable std::once_flag collatorSetUp;
    Mode mode = Mode::keysOnly;
    std::array<uint8_t, 128> weights {}; // 0: not covered
};

// Sorts file URLs by path in ProjectPathOrder.
void sortByPath(QList<QUrl>& urls);
