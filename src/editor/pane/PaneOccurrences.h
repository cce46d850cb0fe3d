// The pane's word occurrences: selecting a word and then its next whole-word
// occurrence (or all of them) as one multiple selection, and turning the
// highlighted occurrences into cursors or replacing them all at once. The
// occurrences are kept in the active tab while they are exactly the
// selection.
#pragma once

#include "highlighting/TextRange.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

class TextBlocks;
class TollveraTextView;
struct EditorTab;
struct ResolvedMultiCursorEdit;
struct SelectedWordOccurrences;

class PaneOccurrences
{
public:
    // What the occurrences need of their pane.
    class Host
    {
    public:
        virtual EditorTab& activeTab() const = 0;
        virtual const TextBlocks& shownText() const = 0;
        virtual void selectRanges(const QList<TextRange>& ranges) = 0;
        virtual void clearSecondaryCursors() = 0;
        virtual void setSecondaryCursorLocations(const std::vector<qsizetype>& locations) = 0;
        virtual void applyMultiCursorEdits(
            std::vector<ResolvedMultiCursorEdit> edits, qsizetype primaryLocation, qsizetype primaryLength)
            = 0;

    protected:
        ~Host() = default;
    };

    PaneOccurrences(Host& pane, TollveraTextView& textView);

    // The active tab's highlighted occurrences while they are exactly the
    // selection; a stale value is dropped.
    std::optional<SelectedWordOccurrences> findSelectedWordOccurrences();
    void selectWord();
    void selectWordAll();
    bool convertOccurrencesToCursors(int direction);
    bool replaceSelectedWordOccurrences(const QString& text);

private:
    std::vector<TextRange> nonEmptySelectedRanges() const;
    TextRange wordRangeForSelection(const TextBlocks& text) const;

    Host& pane;
    TollveraTextView& textView;
};
