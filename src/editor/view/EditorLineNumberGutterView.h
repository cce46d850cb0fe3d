// The gutter left of an editor pane's text: the number of each visible line
// (once, on its first visible row) and the git marks of added, modified and
// deleted lines. Lines are numbered by LF, CR and CR LF only; the Unicode
// line and paragraph separators break rows but do not start a new number.
#pragma once

#include "text/Workers.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PreferencesStore;
class TextStorage;
class TextBlocks;
class TollveraTextView;
struct GitLineDiff;

class EditorLineNumberGutterView : public QWidget
{
    Q_OBJECT

public:
    explicit EditorLineNumberGutterView(QWidget* parent = nullptr);
    ~EditorLineNumberGutterView() override;

    // The gutter's width for a store: "999999" in the gutter font plus the
    // margins, rounded up.
    static qreal lineNumberGutterWidth(const PreferencesStore& preferences);
    static QFont gutterFont(qreal size);
    // The number of entries of `lineStarts` not greater than `location`
    // (binary search), at least 1.
    static int lineNumberForLocation(qsizetype location, const std::vector<qsizetype>& lineStarts);

    void setTextView(TollveraTextView* view);

    QFont font;
    QColor textColor {0x80, 0x80, 0x80};
    QColor backgroundColor {Qt::white};
    QColor addedColor {0x34, 0xC7, 0x59};
    QColor modifiedColor {0xFF, 0xCC, 0x00};
    QColor removedColor {0xFF, 0x3B, 0x30};
    std::shared_ptr<const GitLineDiff> lineDiff;
    void setLineDiff(std::shared_ptr<const GitLineDiff> diff);

    // The line starts (LF, CR, CR LF) of the shown text, rebuilt when
    // marked dirty.
    const std::vector<qsizetype>& lineStarts();
    bool isLineCacheDirty = true;
    void markLineCacheDirty();
    void rebuildLineStarts();

    // The number of the line holding `location` and whether a line starts
    // there. Painting uses this: it asks the storage's line index and
    // discounts the Unicode separators, whose positions the gutter follows
    // edit by edit, so a keystroke costs nothing per line of the file.
    // While the separators of a whole new text are still being found, this
    // waits for them; painting never asks then.
    struct LineNumber {
        int number;
        bool startsLine;
    };
    LineNumber lineNumberAt(qsizetype location);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLineNumber(QPainter& painter, int number, qreal y, qreal height, const QRect& dirty);

    void followStorage();
    // Takes the separators found by a scan of a whole new text on a worker,
    // once it is done (or, with `wait`, waiting for it).
    void settleSeparators(bool wait);
    // Finds the followed storage's separators on a worker, from its lent
    // text: an edit meanwhile recalls the text and the scan starts again
    // after it, so the edit neither waits for the scan nor copies the text.
    void scanInBackground();
    // A scan of a whole new text is still running: painting leaves the
    // numbers out until it is done rather than waiting for it.
    bool separatorsPending() const;
    std::vector<std::pair<qsizetype, qreal>> visibleRows();
    static void storageAboutToChange(std::vector<qsizetype>& separators, qsizetype location,
        qsizetype removed, const TextBlocks& replacement);

    QPointer<TollveraTextView> textView;
    std::vector<qsizetype> starts {0};
    // Positions of U+0085, U+2028 and U+2029 in the followed storage, and
    // in the few storages followed before it: they stay followed, so showing
    // one of them again does not scan its text again.
    QPointer<const TextStorage> followedStorage;
    std::vector<qsizetype> separators;
    // While valid: `separators` of the followed storage are still being
    // found on a worker thread (nothing: the scan was recalled by an edit).
    workers::PolledResult<std::vector<qsizetype>> pendingSeparators;
    // The text being changed is scanned whole once it has changed.
    bool scanAfterChange = false;
    struct FollowedText {
        QPointer<const TextStorage> storage;
        std::shared_ptr<std::vector<qsizetype>> separators;
        QMetaObject::Connection connection;
        QMetaObject::Connection changedConnection;
    };
    std::vector<FollowedText> followedTexts; // the most recent last
    std::shared_ptr<std::vector<qsizetype>> followedSeparators;
    // (line number, top) of each row painted last; a repaint that would
    // draw the same rows is skipped.
    std::vector<std::pair<qsizetype, qreal>> paintedRows;
    // Shaped numbers for `numberFont`.
    QHash<int, QStaticText> numberTexts;
    QFont numberFont;
};
