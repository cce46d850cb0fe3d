// The text storage against a plain-string model: edits (with CR, LF, CR LF,
// NEL, U+2028/9 and lone surrogates), undo and redo through the editor's
// history, whole-text swaps as Replace All makes them, colour writes, and a
// snapshot held across edits. After every step the text, the line starts,
// the line of every position and the colour of every unit must agree with
// the model.
//
// An input whose first byte is 0xF8 or more starts from a text of a few
// blocks, loaded as the editor loads one: a string kept as UTF-16, bytes, a
// file through the decoder (bytes where the units fit, UTF-16 elsewhere), or
// runs of both; the units the input chooses lie near the blocks' edges, and
// edits favour those edges. A large text is checked around its edges and
// its last edit rather than at every position.
#include "FuzzInput.h"

#include "editor/document/EditorUndo.h"
#include "text/ScatteredEdits.h"
#include "text/TextStorage.h"
#include "text/Utf8.h"

#include <QColor>
#include <QString>

#include <algorithm>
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

// A loaded text: a few blocks of lines with units chosen by the input near
// the blocks' edges, and the same as a string.
struct LoadedText {
    TextBlocks text;
    std::vector<qsizetype> lineStarts;
    QString model;
};

// Units put near block edges, and their UTF-8 in a file (an ill-formed
// sequence stands for U+FFFD there): Latin-1 letters that stay bytes, line
// breaks, a unit beyond a byte, a pair and its halves.
struct EdgeUnit {
    std::u16string units;
    const char* utf8;
};
const EdgeUnit kEdgeUnits[] = {
    {u"\u00E9", "\xC3\xA9"},
    {u"\u00FF", "\xC3\xBF"},
    {u"\u0085", "\xC2\x85"},
    {u"\r", "\r"},
    {u"\n", "\n"},
    {u"\r\n", "\r\n"},
    {u"\u20AC", "\xE2\x82\xAC"},
    {u"\u2028", "\xE2\x80\xA8"},
    {u"\U0001F600", "\xF0\x9F\x98\x80"},
    {u"\uFFFD", "\xFF"},
    {u"\uFFFD", "\xE2\x82"},
    {std::u16string(1, char16_t(0xD83D)), nullptr}, // a lone half: no file holds one
    {std::u16string(1, char16_t(0xDE00)), nullptr},
};

bool fitsBytes(QStringView units)
{
    return std::all_of(units.begin(), units.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

LoadedText loadedText(FuzzInput& input, int form)
{
    constexpr qsizetype kBlock = TextBlocks::kTargetBlock;
    enum { utf16, bytes, file, runs };
    const qsizetype blocks = 1 + qsizetype(input.below(4));
    // A string is cut into blocks once longer than kMaxBlock; a file's
    // blocks are kBlock bytes of it.
    const qsizetype length = (form == file ? blocks * kBlock : TextBlocks::kMaxBlock + (blocks - 1) * kBlock)
        + qsizetype(input.below(64));
    QByteArray filler;
    filler.reserve(length);
    for (int line = 0; filler.size() < length; ++line)
        filler += QByteArray("line ") + QByteArray::number(line) + (line % 5 ? " of the text\n" : "\r\n");
    filler.truncate(length);

    // Edge units at ascending places, near some multiple of kBlock.
    std::vector<std::pair<qsizetype, const EdgeUnit*>> placed;
    const size_t count = input.below(16);
    for (size_t i = 0; i < count; ++i) {
        const qsizetype edge = qsizetype(input.below(size_t(blocks) + 1)) * kBlock;
        const qsizetype at = std::clamp<qsizetype>(edge + qsizetype(input.below(9)) - 4, 0, length - 1);
        const EdgeUnit& unit = kEdgeUnits[input.below(std::size(kEdgeUnits))];
        if ((form == file && !unit.utf8)
            || (form == bytes && !fitsBytes(QStringView(unit.units.data(), qsizetype(unit.units.size())))))
            continue;
        placed.emplace_back(at, &unit);
    }
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    LoadedText loaded;
    if (form == file) {
        QByteArray bytes;
        qsizetype kept = 0;
        for (const auto& [at, unit] : placed) {
            if (at < kept)
                continue;
            bytes += filler.mid(kept, at - kept) + unit->utf8;
            kept = at + 1;
        }
        bytes += filler.mid(kept);
        // In pieces as a file is read, into a text made for a size that
        // may be short of the file's.
        const qsizetype piece = 1 + qsizetype(input.below(3 * kBlock));
        Utf8StreamDecoder decoder(bytes.size() - qsizetype(input.below(3)) * kBlock / 2, true);
        QByteArray pending;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            pending += bytes.mid(at, piece);
            const bool last = at + piece >= bytes.size();
            const qsizetype used = decoder.decode(pending, last);
            FUZZ_CHECK(!last || used == pending.size());
            pending.remove(0, used);
        }
        Utf8DecodedText decoded = decoder.finish();
        loaded.model = decodeUtf8Leniently(bytes).text.toString();
        loaded.text = std::move(decoded.text);
        loaded.lineStarts = std::move(decoded.lineStarts);
        // Each block is bytes where its units fit.
        loaded.text.forEachTextPiece(0, loaded.text.size(), [&](const TextPiece& piece, qsizetype) {
            FUZZ_CHECK(piece.isNarrow() || !fitsBytes(piece.utf16()));
        });
        return loaded;
    }
    qsizetype kept = 0;
    for (const auto& [at, unit] : placed) {
        if (at < kept)
            continue;
        loaded.model += QLatin1StringView(filler.mid(kept, at - kept));
        loaded.model += QStringView(unit->units.data(), qsizetype(unit->units.size()));
        kept = at + 1;
    }
    loaded.model += QLatin1StringView(filler.mid(kept));
    if (form == utf16) {
        loaded.text = TextBlocks(loaded.model);
    } else if (form == bytes) {
        loaded.text = TextBlocks::fromLatin1(loaded.model.toLatin1());
    } else {
        // Runs of a length the input chooses, each kept as bytes when the
        // input says so and its units fit, never ending inside a pair.
        TextBlocks::Builder made;
        qsizetype at = 0;
        while (at < loaded.model.size()) {
            qsizetype take = std::min(loaded.model.size() - at,
                input.flag() ? kBlock + qsizetype(input.below(64)) - 32 : 1 + qsizetype(input.below(6000)));
            if (at + take < loaded.model.size() && loaded.model[at + take - 1].isHighSurrogate()
                && loaded.model[at + take].isLowSurrogate())
                ++take;
            const QString run = loaded.model.mid(at, take);
            if (input.flag() && fitsBytes(run))
                made.appendBytes(run.toLatin1(), 0, take);
            else
                made.appendUtf16(run, 0, take);
            at += take;
        }
        loaded.text = made.take();
    }
    loaded.lineStarts = TextStorage::lineStartsOf(loaded.text);
    return loaded;
}

// Every way the text is read agrees with the model around `position`.
void checkReadersAt(const TextBlocks& text, const QString& model, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, model.size());
    constexpr qsizetype kSpan = 40;
    const qsizetype from = std::max<qsizetype>(position - kSpan / 2, 0);
    FUZZ_CHECK(text.at(position) == (position < model.size() ? model.at(position) : QChar()));
    FUZZ_CHECK(text.mid(from, kSpan) == model.mid(from, kSpan));
    QString scratch;
    FUZZ_CHECK(text.view(from, kSpan, scratch) == QStringView(model).mid(from, kSpan));
    qsizetype start = 0;
    const TextPiece piece = text.pieceAt(position, start);
    FUZZ_CHECK(start <= position && (position < start + piece.size() || position == model.size()));
    FUZZ_CHECK(
        piece.visit([&](auto units) { return units == QStringView(model).sliced(start, piece.size()); }));
    const TextBlocksSlice slice(text, from, std::min(kSpan, model.size() - from));
    FUZZ_CHECK(slice.view(1, kSpan, scratch) == QStringView(model).sliced(from, slice.size()).mid(1));
}

// Texts longer than this are checked around their block edges and the
// last edit; shorter ones at every position.
constexpr qsizetype kCheckedEverywhere = 4096;

void checkAgainstModel(const TextStorage& storage, const Model& model, TextRange lastEdit)
{
    FUZZ_CHECK(storage.text().equals(model.text));
    FUZZ_CHECK(storage.length() == model.text.size());
    const std::vector<qsizetype> starts = modelLineStarts(model.text);
    FUZZ_CHECK(TextStorage::lineStartsOf(model.text) == starts);
    FUZZ_CHECK(storage.lineCount() == qsizetype(starts.size()));
    for (size_t line = 0; line < starts.size(); ++line)
        FUZZ_CHECK(storage.lineStart(qsizetype(line)) == starts[line]);
    // The positions checked one by one: all of them, or those near the
    // edges of blocks, near the last edit and at every line's ends.
    std::vector<qsizetype> checked;
    if (model.text.size() <= kCheckedEverywhere) {
        for (qsizetype position = 0; position <= model.text.size(); ++position)
            checked.push_back(position);
    } else {
        const auto near = [&](qsizetype position) {
            for (qsizetype at = position - 3; at <= position + 3; ++at) {
                if (at >= 0 && at <= model.text.size())
                    checked.push_back(at);
            }
        };
        storage.text().forEachTextPiece(
            0, storage.length(), [&](const TextPiece&, qsizetype start) { near(start); });
        near(lastEdit.location);
        near(lastEdit.end());
        near(model.text.size());
        for (const qsizetype start : starts) {
            checked.push_back(std::max<qsizetype>(start - 1, 0));
            checked.push_back(start);
        }
        std::sort(checked.begin(), checked.end());
        checked.erase(std::unique(checked.begin(), checked.end()), checked.end());
    }
    size_t line = 0;
    for (const qsizetype position : checked) {
        while (line + 1 < starts.size() && starts[line + 1] <= position)
            ++line;
        FUZZ_CHECK(storage.lineForPosition(position) == qsizetype(line));
        if (position < model.text.size())
            FUZZ_CHECK(storage.foregroundColorAt(position) == model.colors[size_t(position)]);
    }
    if (model.text.size() > kCheckedEverywhere) {
        storage.text().forEachTextPiece(0, storage.length(),
            [&](const TextPiece&, qsizetype start) { checkReadersAt(storage.text(), model.text, start); });
        checkReadersAt(storage.text(), model.text, lastEdit.location);
    } else {
        for (qsizetype position = 0; position <= model.text.size(); position += 7)
            checkReadersAt(storage.text(), model.text, position);
    }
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
    const bool loaded = size > 0 && data[0] >= 0xF8;
    std::optional<TextStorage> made;
    Model model;
    if (loaded) {
        LoadedText text = loadedText(input, input.byte() & 3);
        made.emplace(text.text, std::move(text.lineStarts));
        model.text = text.model;
        model.colors.assign(size_t(model.text.size()), QColor());
    } else {
        made.emplace();
    }
    TextStorage& storage = *made;
    const qsizetype maxLength = model.text.size() + kMaxLength;
    EditorUndoHistory history([] { return EditorUndoTime {}; });
    std::optional<std::pair<TextStorageSnapshot, QString>> held;
    TextRange lastEdit;
    if (loaded)
        checkAgainstModel(storage, model, lastEdit);

    for (int step = 0; step < kMaxSteps && !input.atEnd(); ++step) {
        switch (input.below(8)) {
        case 0:
        case 1:
        case 2: { // an edit, recorded for undo as the editor records it
            const qsizetype length = storage.length();
            TextRange asked {qsizetype(input.below(size_t(length) + 3)) - 1,
                qsizetype(input.below(size_t(length) + 3)) - 1};
            // In a loaded text, mostly at a block's edge, removing a few
            // units or many.
            if (loaded && input.below(4) != 0) {
                qsizetype start = 0;
                const TextPiece block = storage.text().pieceAt(asked.location, start);
                if (input.flag())
                    start += block.size(); // the next block's edge
                asked.location = start + qsizetype(input.below(7)) - 3;
                if (input.flag())
                    asked.length = qsizetype(input.below(5));
            }
            const QString replacement = textFrom(input);
            const TextRange range = storage.editRange(asked);
            FUZZ_CHECK(range == model.editRange(asked));
            if (length - range.length + replacement.size() > maxLength)
                break;
            lastEdit = {range.location, replacement.size()};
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
        checkAgainstModel(storage, model, lastEdit);
        if (held)
            FUZZ_CHECK(held->first.text.equals(held->second));
    }
    return 0;
}
