// Quick open: a floating panel with an "Open" query field over a list of the
// project's files. Each edit of the query re-filters and re-ranks the list
// by name and path; Return opens the selected file, a click opens a row,
// the arrow keys move the selection and Escape asks to close the panel.
// The file list comes from the workspace's file index.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include "workspace/QuickOpenFiles.h"

#include <memory>
#include <optional>
#include <vector>

class CodeEditorView;
class PreferencesStore;
class QAbstractItemView;
class QKeyEvent;
class QLabel;
class QuickOpenListDelegate;
class QuickOpenListModel;
class TextStorage;

class QuickOpenViewDelegate
{
public:
    virtual ~QuickOpenViewDelegate() = default;

    // The user chose a file: Return, keypad Enter, a click on a row.
    virtual void openChosenFile(const QUrl& url) = 0;
    // Escape.
    virtual void hideQuickOpen() = 0;
};

class QuickOpenView : public QWidget
{
    Q_OBJECT

public:
    explicit QuickOpenView(PreferencesStore& preferences, QWidget* parent = nullptr);
    ~QuickOpenView() override;

    // Not owned; the workspace outlives its panel (or clears this first).
    QuickOpenViewDelegate* delegate = nullptr;

    // Fills the panel with `urls` (sorted by path), clears the query, shows
    // every file with the first selected, and unhides the panel.
    void show(const QList<QUrl>& urls);
    // The same with the files it already has.
    void showWithCurrentFiles();
    // Replaces the candidate files (sorted by path) and empties the rows;
    // filterFiles() then refreshes them. Used by the file index, shown or
    // not.
    void setFiles(const QList<QUrl>& urls);
    // The same for a list the file index already sorted by path, which is
    // taken in its order as it is.
    void setSortedFiles(const QList<QUrl>& sortedURLs);
    // The same for files prepared beforehand (null: none). Preparing reads
    // every path (its case-folded name and its length in characters), far
    // too long for the GUI thread in a large project: the file index's walk
    // reads each folder's as it lists it (enumerateProjectFilesForQuickOpen),
    // and handing the result over costs nothing.
    static std::shared_ptr<const QuickOpenFiles> prepareFiles(const QList<QUrl>& sortedURLs);
    // Returns the files it had, for the caller to let go of where freeing
    // them costs the window nothing.
    std::shared_ptr<const QuickOpenFiles> setPreparedFiles(std::shared_ptr<const QuickOpenFiles> prepared);
    // Recomputes the rows from the query and the files: only among the
    // last rows when the query narrows the last one's.
    void filterFiles();
    // Focuses the query field and selects its text.
    void focusQueryField();
    // Re-colours the panel and applies the store's settings to its field.
    void applyTheme(PreferencesStore& preferences);

    // The query field's key interceptor; true when the panel took the key.
    bool handleQueryKey(QKeyEvent* event);
    // Asks the delegate to open the selected row, or the first when none is.
    void openSelectedRow();
    // Moves the selection by `delta` rows, clamped; selects the first row
    // when none is selected.
    void moveSelection(int delta);

    // The candidate files in path order, and the rows shown.
    QList<QUrl> files() const;
    QList<QUrl> filtered() const;
    // The selected row, or none.
    std::optional<int> selectedRow() const;

    // Points of a file for the lower-cased query tokens: 1000 for a token
    // that is the name or the name without its extension, 700 for one the
    // name begins with, 400 for one in the name, 100 for one in the path;
    // none when some token is in none of them.
    static std::optional<int> matchScore(const QUrl& url, const QStringList& tokens);
    // Ranking of two matching files: higher score, then shorter name, then
    // shorter path, then path order.
    static bool ranksBefore(const QUrl& a, int scoreA, const QUrl& b, int scoreB);

    // How many of the best matches a filter puts in order at once: more
    // than the list shows. The rest are ordered when a row past them is
    // read.
    static constexpr size_t kFirstOrderedRows = 64;
    static constexpr int kRowHeight = 24;
    static constexpr int kMaximumListHeight = 248;

    CodeEditorView* const queryEditor;
    QLabel* const queryLabel;
    QAbstractItemView* const listView;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class QuickOpenListModel;

    void observeQueryStorage();
    void queryTextDidChange();
    void showAllFiles();
    void showRows();
    // The file shown at `row` (in range), ordering the rows up to it first.
    qsizetype fileAtRow(size_t row) const;
    void selectRow(int row);
    void updateListHeight();

    QPointer<const TextStorage> observedStorage;
    std::shared_ptr<const QuickOpenFiles> candidates; // never null
    // The rows, as indexes into candidates->urls. Reading a row past those
    // in order orders the rest, which changes no row already read.
    mutable QuickOpenFiles::Ranking ranking;
    // The tokens `ranking` holds the matches of, for a query that narrows them;
    // none while the rows are all the files or none of them.
    std::optional<QStringList> lastTokens;
    bool filterQueued = false;
    QuickOpenListModel* const model;
    QuickOpenListDelegate* const itemDelegate;
};
