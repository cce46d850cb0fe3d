// The text storage against a plain-string model: edits (with CR, LF, CR LF,
// NEL, U+2028/9 and lone surrogates), undo and redo through the editor's
// history, whole-text swaps as Replace All makes them, colour writes, and a
// snapshot held across edits. After every step the text, the line starts,
// the line of every position and the colour of every unit must agree with
// the model.
#include "FuzzInput.h"

#include "editor/document/EditorUndo.h"
#include "text/ScatteredEdits.h"
#include "text/TextStorage.h"

#include <QColor>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace
{

constexpr qsizetype kMaxLength = 1500;
constexpr int kMaxSteps = 120;

// Units that make edits interesting: line breaks of every kind, the two
// halves of a surrogate pair and a whole pair, a letter outside Latin-1.
QString textFrom(FuzzInput& input)
{
    static const char16_t kUnits[]
        = {u'a', u'b', u' ', u'\n', u'\r', 0x0085, 0x2028, 0x2029, 0xD83D, 0xDE00, u'\u00E9'};
    QString text;
    const size_t count = input.below(9);
    for (size_t i = 0; i < count; ++i) {
        const size_t pick = input.below(std::size(kUnits) + 2);
        if (pick == std::size(kUnits)) {
            text += u"\r\n";
        } else if (pick == std::size(kUnits) + 1) {
            text += QChar(0xD83D);
            text += QChar(0xDE00);
        } else {
            text += QChar(kUnits[pick]);
        }
    }
    return text;
}

const QColor& colorFor(size_t index)
{
    static const QColor kColors[] = {QColor(), QColor(200, 0, 0), QColor(0, 0, 200)};
    return kColors[index % std::size(kColors)];
}

std::vector<qsizetype> modelLineStarts(const QString& text)
{
    std::vector<qsizetype> starts {0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the break ends after the LF
        if (unit == u'\n' || unit == u'\r' || unit == 0x0085 || unit == 0x2028 || unit == 0x2029)
            starts.push_back(i + 1);
    }
    return starts;
}

bool pairStraddles(const QString& text, qsizetype boundary)
{
    return boundary > 0 && boundary < text.size() && text[boundary - 1].isHighSurrogate()
        && text[boundary].isLowSurrogate();
}

// One recorded step: a replace, or a swap of the whole text.
struct ModelEdit {
    TextRange range;
    QString replacedText;
    QString insertedText;
    bool wholeText = false;
};

// The model of one document: its text, one colour per unit, and the steps
// undo and redo replay. A replay is an edit like any other: its new units
// take their colour by the same rule, and a whole-text swap has none.
struct Model {
    QString text;
    std::vector<QColor> colors;
    std::vector<ModelEdit> undo;
    std::vector<ModelEdit> redo;

    void replay(const ModelEdit& edit, bool forward)
    {
        const QString& before = forward ? edit.replacedText : edit.insertedText;
        const QString& after = forward ? edit.insertedText : edit.replacedText;
        if (edit.wholeText) {
            FUZZ_CHECK(text == before);
            text = after;
            colors.assign(size_t(text.size()), QColor());
            return;
        }
        const TextRange range {edit.range.location, before.size()};
        FUZZ_CHECK(text.mid(range.location, range.length) == before);
        replace(range, after);
    }

    // The range an edit really replaces: clamped, and never splitting a
    // surrogate pair: an insertion inside one goes before it, a replaced
    // range grows to whole pairs.
    TextRange editRange(TextRange range) const
    {
        range = range.clamped(text.size());
        qsizetype start = range.location;
        qsizetype end = range.end();
        if (start == end && pairStraddles(text, start))
            return {start - 1, 0};
        if (pairStraddles(text, start))
            --start;
        if (pairStraddles(text, end))
            ++end;
        return {start, end - start};
    }

    void replace(TextRange range, const QString& replacement)
    {
        QColor inherited;
        if (range.length > 0)
            inherited = colors[size_t(range.location)];
        else if (range.location > 0)
            inherited = colors[size_t(range.location - 1)];
        else if (!colors.empty())
            inherited = colors.front();
        text.replace(range.location, range.length, replacement);
        colors.erase(colors.begin() + range.location, colors.begin() + range.end());
        colors.insert(colors.begin() + range.location, size_t(replacement.size()), inherited);
    }
};

void checkAgainstModel(const TextStorage& storage, const Model& model)
{
    FUZZ_CHECK(storage.text().equals(model.text));
    FUZZ_CHECK(storage.length() == model.text.size());
    const std::vector<qsizetype> starts = modelLineStarts(model.text);
    FUZZ_CHECK(TextStorage::lineStartsOf(model.text) == starts);
    FUZZ_CHECK(storage.lineCount() == qsizetype(starts.size()));
    for (size_t line = 0; line < starts.size(); ++line)
        FUZZ_CHECK(storage.lineStart(qsizetype(line)) == starts[line]);
    size_t line = 0;
    for (qsizetype position = 0; position <= model.text.size(); ++position) {
        while (line + 1 < starts.size() && starts[line + 1] <= position)
            ++line;
        FUZZ_CHECK(storage.lineForPosition(position) == qsizetype(line));
    }
    for (qsizetype position = 0; position < model.text.size(); ++position)
        FUZZ_CHECK(storage.foregroundColorAt(position) == model.colors[size_t(position)]);
    // The runs cover the text in order, each with the colour of its units.
    qsizetype covered = 0;
    for (const TextAttributeRun& run : storage.attributeRuns({0, storage.length()})) {
        FUZZ_CHECK(run.range.location == covered && run.range.length > 0);
        for (qsizetype i = run.range.location; i < run.range.end(); ++i)
            FUZZ_CHECK(run.foreground == model.colors[size_t(i)]);
        covered = run.range.end();
    }
    FUZZ_CHECK(covered == storage.length());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzCpuTimeLimit cpuTimeLimit;
    FuzzInput input(data, size);
    TextStorage storage;
    Model model;
    EditorUndoHistory history([] { return EditorUndoTime {}; });
    std::optional<std::pair<TextStorageSnapshot, QString>> held;

    for (int step = 0; step < kMaxSteps && !input.atEnd(); ++step) {
        switch (input.below(8)) {
        case 0:
        case 1:
        case 2: { // an edit, recorded for undo as the editor records it
            const qsizetype length = storage.length();
            const TextRange asked {qsizetype(input.below(size_t(length) + 3)) - 1,
                qsizetype(input.below(size_t(length) + 3)) - 1};
            const QString replacement = textFrom(input);
            const TextRange range = storage.editRange(asked);
            FUZZ_CHECK(range == model.editRange(asked));
            if (length - range.length + replacement.size() > kMaxLength)
                break;
            EditorUndoSnapshot snapshot;
            snapshot.replacementRange = range;
            snapshot.replacedText = storage.textIn(range);
            snapshot.insertedText = replacement;
            FUZZ_CHECK(storage.replace(asked, replacement) == range);
            if (range.isEmpty() && replacement.isEmpty())
                break; // no edit, and the history records none
            model.undo.push_back({range, model.text.mid(range.location, range.length), replacement});
            model.redo.clear();
            model.replace(range, replacement);
            history.recordSnapshot(std::move(snapshot), true, false);
            break;
        }
        case 3: { // undo
            const auto replay = history.undo(storage);
            FUZZ_CHECK(replay.has_value() == !model.undo.empty());
            if (!replay)
                break;
            model.replay(model.undo.back(), false);
            model.redo.push_back(std::move(model.undo.back()));
            model.undo.pop_back();
            break;
        }
        case 4: { // redo
            const auto replay = history.redo(storage);
            FUZZ_CHECK(replay.has_value() == !model.redo.empty());
            if (!replay)
                break;
            model.replay(model.redo.back(), true);
            model.undo.push_back(std::move(model.redo.back()));
            model.redo.pop_back();
            break;
        }
        case 5: { // a whole-text step, as Replace All of a large text records it
            if (storage.length() == 0)
                break; // the step keeps the old text: an empty one records none
            // Edits at ascending places, each removing some units (maybe
            // half a surrogate pair) and inserting a piece of text.
            ScatteredEdits edits;
            QString replacement;
            qsizetype at = 0;
            const size_t count = input.below(6);
            for (size_t i = 0; i < count && at <= model.text.size(); ++i) {
                const qsizetype location = at + qsizetype(input.below(size_t(model.text.size() - at) + 1));
                const qsizetype removed = qsizetype(input.below(size_t(model.text.size() - location) + 1));
                const QString inserted = textFrom(input);
                replacement += model.text.mid(at, location - at) + inserted;
                edits.append(location, removed, inserted);
                at = location + removed;
            }
            replacement += model.text.mid(at);
            TextStorageLineIndex starts;
            // Small batches, so that a CR and an LF across one are met.
            ScatteredEdits::lineStartsAfter(storage.text(), edits, starts, 2);
            EditorUndoSnapshot snapshot;
            snapshot.replacementRange = {0, storage.length()};
            snapshot.swappedText = storage.text().edited(edits);
            storage.exchangeText(snapshot.swappedText, starts);
            snapshot.swappedLineStarts = std::move(starts);
            snapshot.swapsWholeText = true;
            model.undo.push_back({{0, model.text.size()}, model.text, replacement, true});
            model.redo.clear();
            model.replay(model.undo.back(), true);
            history.recordSnapshot(std::move(snapshot), true, false);
            break;
        }
        case 6: { // a colour pass writes a range
            const qsizetype length = storage.length();
            const qsizetype location = qsizetype(input.below(size_t(length) + 1));
            const qsizetype count = qsizetype(input.below(size_t(length - location) + 1));
            const QColor& color = colorFor(input.byte());
            storage.setForegroundColor({location, count}, color);
            for (qsizetype i = location; i < location + count; ++i)
                model.colors[size_t(i)] = color;
            break;
        }
        case 7: // a snapshot taken now must keep this text whatever comes
            if (held)
                FUZZ_CHECK(held->first.text.equals(held->second));
            held.emplace(storage.snapshot(), model.text);
            break;
        }
        checkAgainstModel(storage, model);
        if (held)
            FUZZ_CHECK(held->first.text.equals(held->second));
    }
    return 0;
}
