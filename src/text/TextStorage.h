// The text of one document: UTF-16 units exactly as the file holds them (CR,
// CRLF, LF, U+0085, U+2028 and U+2029 all stay what they are), kept in
// copy-on-write blocks (TextBlocks), an index of line starts, and per-unit
// display attributes (foreground colour and link underline) written by the
// highlighter. Every pane that shows the document shows this one storage.
//
// Positions and ranges count UTF-16 units; ranges from callers are clamped to
// the text, and an edit never splits a surrogate pair (its range is widened
// to whole pairs). An edit anywhere in a very large text costs about the
// same: it changes the blocks it touches, and the line index and the
// attribute runs are updated locally, not rebuilt. Background work reads a
// snapshot (a copy of text(), or snapshot()), which never delays or copies
// an edit.
#pragma once

#include "highlighting/ColorRuns.h"
#include "highlighting/ColorSink.h"
#include "highlighting/ColorSpan.h"
#include "highlighting/TextRange.h"
#include "text/TextBlocks.h"
#include "text/TextStorageAttributeRuns.h"
#include "text/TextStorageLineIndex.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <QHash>
#include <QList>

#include <optional>
#include <vector>

// One stretch of units with the same display attributes.
struct TextAttributeRun {
    TextRange range;
    QColor foreground; // invalid: the view's default foreground
    bool linkUnderline = false;
};

// The text and display attributes of a storage at one moment. Taking it
// costs little (text and attribute blocks are shared until the storage next
// changes them) and it may be read on any thread.
struct TextStorageSnapshot {
    TextBlocks text;
    TextStorageAttributeRuns attributes;
    std::vector<QColor> palette; // index 0: the default foreground
    quint64 changeCount = 0;
};

// New attributes for a snapshot's text from a whole-text colouring, made
// off the GUI thread: the snapshot's runs with their foreground replaced,
// and the stretch whose colours differ from the snapshot's.
struct TextStorageRecolouring {
    TextStorageAttributeRuns attributes;
    std::vector<QColor> palette;
    std::optional<TextRange> changed; // none: every colour is as it was
    quint64 changeCount = 0;
};

class TextStorage final : public QObject, public ColorSink
{
    Q_OBJECT

public:
    explicit TextStorage(QObject* parent = nullptr);
    explicit TextStorage(const QString& text, QObject* parent = nullptr);
    // A storage on `text` whose line starts are already known (e.g. found
    // while decoding the file): 0 and the position after each line break as
    // counted below. Spares a large text a second scan.
    TextStorage(const QString& text, std::vector<qsizetype> lineStarts, QObject* parent = nullptr);
    TextStorage(const TextBlocks& text, std::vector<qsizetype> lineStarts, QObject* parent = nullptr);

    // --- Text ---------------------------------------------------------------

    // The whole text. Copying it takes a snapshot: immutable, cheap (the
    // blocks are shared) and readable on any thread; the storage's next edit
    // copies only the blocks it changes.
    const TextBlocks& text() const { return m_text; }
    // The whole text in one string, assembled (and kept until the next
    // edit). Costs a copy of the text: not for large texts on the GUI thread.
    const QString& wholeText() const;
    qsizetype length() const { return m_text.size(); }
    QString textIn(TextRange range) const;
    QChar at(qsizetype position) const;

    // Replaces `range` (clamped, widened so no surrogate pair is split) with
    // `replacement`. The new units take the attributes of the first replaced
    // unit, or, for an insertion, of the unit before (after, at position 0).
    // Returns the range that was actually replaced, in the text before the
    // change. Observers get textAboutToChange and textChanged around it.
    TextRange replace(TextRange range, const QString& replacement);
    // The range replace() would replace for `range`: clamped and grown to
    // whole surrogate pairs. Recorders (undo) use it to record what an edit
    // will really touch.
    TextRange editRange(TextRange range) const;
    void insert(qsizetype position, const QString& text) { replace({position, 0}, text); }
    void remove(TextRange range) { replace(range, QString()); }
    // Replaces the whole text (one change, like any other).
    void setText(const QString& text) { replace({0, length()}, text); }
    // The same with another text's blocks, shared rather than copied.
    void setText(const TextBlocks& text);
    // The same with the new text's line starts already known (lineStartsOf,
    // e.g. found on a worker thread): no scan of the text here, and every
    // unit takes the default attributes.
    void setText(const QString& text, std::vector<qsizetype> lineStarts);
    void setText(const TextBlocks& text, std::vector<qsizetype> lineStarts);
    // The same, handing back the old text and its line starts in `text` and
    // `lineStarts`: neither text is copied or scanned, so a whole-text undo
    // step can swap its text in and out at no cost per unit.
    void exchangeText(TextBlocks& text, std::vector<qsizetype>& lineStarts);
    // The same with the line starts already in an index (built on a worker
    // with TextStorageLineIndex::reset): the indexes are swapped, so the
    // exchange costs nothing per line either.
    void exchangeText(TextBlocks& text, TextStorageLineIndex& lineIndex);
    // 0 and the position after each line break of `text`; runs on any thread.
    static std::vector<qsizetype> lineStartsOf(QStringView text);
    static std::vector<qsizetype> lineStartsOf(const TextBlocks& text);
    // Appends to `starts` the positions from ... to of `text` that start a
    // line (a CR ending `text` counts as a break of its own).
    static void appendLineStarts(
        QStringView text, qsizetype from, qsizetype to, std::vector<qsizetype>& starts);

    // Batches group several edits into one editing session: every edit still
    // signals on its own, and batchEnded follows the outermost endBatch, so
    // views may defer relayout and repaint until then. Calls nest.
    void beginBatch();
    void endBatch();
    bool isInBatch() const { return batchDepth > 0; }

    // --- Lines --------------------------------------------------------------
    // A line ends after its line break: LF, CR, the pair CR LF (one break),
    // U+0085, U+2028 or U+2029. A text ending in a line break has a last,
    // empty line starting at its length. Line numbers here count from 0.

    qsizetype lineCount() const;
    // The start of `line`, clamped to 0 ... lineCount() - 1.
    qsizetype lineStart(qsizetype line) const;
    // The starts of lines [first, first + count) that there are, into `out`:
    // for a walk over many lines, far cheaper than lineStart for each.
    void lineStarts(qsizetype first, qsizetype count, std::vector<qsizetype>& out) const
    {
        lines.copyRange(first, count, out);
    }
    // The line holding `position` (clamped to the text).
    qsizetype lineForPosition(qsizetype position) const;
    // The line's units including its line break.
    TextRange lineRange(qsizetype line) const;
    // The line's units without its line break.
    TextRange lineContentRange(qsizetype line) const;
    // From the start of the line holding the range's first unit to the end
    // (line break included) of the line holding its last unit; an empty range
    // gives its one line.
    TextRange lineRangeForRange(TextRange range) const;

    // --- Attributes ---------------------------------------------------------

    // ColorSink: written by highlighting passes; never touch the text.
    // An invalid colour clears the foreground back to the default. A pass
    // that writes many ranges should run inside a batch, so that views
    // repaint once on batchEnded rather than on every attributesChanged.
    void setForegroundColor(TextRange range, const QColor& color) override;
    void setLinkUnderline(TextRange range, bool underlined) override;

    QColor foregroundColorAt(qsizetype position) const;
    bool linkUnderlineAt(qsizetype position) const;
    // The attribute runs covering `range` (clamped), cut at its ends, in
    // order; neighbouring runs may carry equal attributes.
    std::vector<TextAttributeRun> attributeRuns(TextRange range) const;

    // --- Whole-text colouring -----------------------------------------------

    // Grows with every change of the text or of its attributes.
    quint64 changeCount() const { return m_changeCount; }
    // Grows with every change of the text alone.
    quint64 editCount() const { return m_editCount; }
    TextStorageSnapshot snapshot() const;
    // `spans` (in text order, not overlapping) over the snapshot's text, every
    // other unit in `defaultColor`; link underlines stay. Runs on any thread.
    static TextStorageRecolouring recoloured(
        const TextStorageSnapshot& snapshot, const QList<ColorSpan>& spans, const QColor& defaultColor);
    // The same from colour runs covering the snapshot's text, let go of as
    // they are used. Attribute blocks whose colours stay are shared with
    // the snapshot, so a recolouring after an edit costs little memory.
    static TextStorageRecolouring recolouredByRuns(
        const TextStorageSnapshot& snapshot, ColorRuns runs, const QColor& defaultColor);
    // Takes over a recolouring of this storage's current state in one step,
    // with one attributesChanged for the stretch that differs (none when
    // nothing does). False, changing nothing, when the text or attributes
    // changed since its snapshot was taken.
    bool applyRecolouring(TextStorageRecolouring&& recolouring);

signals:
    // Observers must not edit the storage from inside these signals.
    //
    // Before an edit: `range` of the current text is about to become
    // `replacement`; the storage still holds the old text, so textIn(range)
    // gives the text being replaced.
    void textAboutToChange(TextRange range, const TextBlocks& replacement);
    // After an edit: `range` of the old text was replaced by `insertedLength`
    // units starting at range.location.
    void textChanged(TextRange range, qsizetype insertedLength);
    // Display attributes of `range` changed; the text did not.
    void attributesChanged(TextRange range);
    void batchEnded();

private:
    static std::vector<qsizetype> lineStartsIn(const TextBlocks& text, qsizetype from, qsizetype to);
    TextAttributes attributesForReplacement(TextRange range) const;
    quint16 paletteIndex(const QColor& color);

    TextBlocks m_text;
    mutable std::optional<QString> assembled; // wholeText() until the next edit
    TextStorageLineIndex lines;
    TextStorageAttributeRuns m_attributes;
    // Distinct colours in use; index 0 stands for "default foreground".
    std::vector<QColor> m_palette {QColor()};
    QHash<quint64, quint16> m_paletteIndex;
    int batchDepth = 0;
    quint64 m_changeCount = 0;
    quint64 m_editCount = 0;
};
