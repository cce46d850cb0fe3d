// The text storage of a document; see the header.
#include "text/TextStorage.h"

#include "settings/LineBreaks.h"
#include "text/TextStorageRecolouring.h"

#include "text/Workers.h"

#include <QtAlgorithms>

#include <algorithm>
#include <memory>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

TextStorage::TextStorage(QObject* parent)
    : QObject(parent)
{
}

TextStorage::TextStorage(const QString& text, QObject* parent)
    : QObject(parent)
{
    replace({0, 0}, text);
}

TextStorage::TextStorage(const QString& text, std::vector<qsizetype> lineStarts, QObject* parent)
    : TextStorage(TextBlocks(text), std::move(lineStarts), parent)
{
}

TextStorage::TextStorage(const TextBlocks& text, std::vector<qsizetype> lineStarts, QObject* parent)
    : QObject(parent)
    , m_text(text)
{
    Q_ASSERT(!lineStarts.empty() && lineStarts.front() == 0);
    lines.reset(std::move(lineStarts));
    m_attributes = TextStorageAttributeRuns::plain(m_text.size());
}

const QString& TextStorage::wholeText() const
{
    if (!assembled)
        assembled = m_text.toString();
    return *assembled;
}

QString TextStorage::textIn(TextRange range) const
{
    const TextRange clamped = range.clamped(length());
    return m_text.mid(clamped.location, clamped.length);
}

QChar TextStorage::at(qsizetype position) const
{
    return m_text.at(position);
}

std::vector<qsizetype> TextStorage::lineStartsIn(const TextBlocks& text, qsizetype from, qsizetype to)
{
    // The positions from ... to that start a line: look at the units before
    // them, block by block. A CR ending a block is a break of its own only
    // when no LF begins the next.
    std::vector<qsizetype> starts;
    const qsizetype scanFrom = std::max<qsizetype>(from, 1) - 1;
    text.forEachPiece(scanFrom, to, [&](QStringView piece, qsizetype pieceStart) {
        const size_t first = starts.size();
        appendLineStarts(piece, 1, piece.size(), starts);
        for (size_t i = first; i < starts.size(); ++i)
            starts[i] += pieceStart;
        const qsizetype pieceEnd = pieceStart + piece.size();
        if (!piece.isEmpty() && piece.back() == u'\r' && text.at(pieceEnd) == u'\n' && starts.size() > first
            && starts.back() == pieceEnd)
            starts.pop_back();
    });
    return starts;
}

std::vector<qsizetype> TextStorage::lineStartsOf(const TextBlocks& text)
{
    std::vector<qsizetype> starts = lineStartsIn(text, 1, text.size());
    starts.insert(starts.begin(), 0);
    return starts;
}

std::vector<qsizetype> TextStorage::lineStartsOf(QStringView text)
{
    std::vector<qsizetype> starts {0};
    appendLineStarts(text, 1, text.size(), starts);
    return starts;
}

void TextStorage::appendLineStarts(
    QStringView text, qsizetype from, qsizetype to, std::vector<qsizetype>& starts)
{
    // A position starts a line when a line break ends just before it; the CR
    // of a CR LF pair does not, so the pair counts once. Scan the units
    // before the positions from ... to.
    const qsizetype size = text.size();
    const char16_t* data = text.utf16();
    qsizetype i = std::max<qsizetype>(from, 1) - 1;
    const qsizetype stop = std::min(to, size); // one past the last unit to test
#ifdef __SSE2__
    // Most units are neither below 0x0E nor at or above 0x85: pass over
    // eight of those at a time.
    const __m128i low = _mm_set1_epi16(0x0D);
    const __m128i high = _mm_set1_epi16(0x84);
    const __m128i zero = _mm_setzero_si128();
#endif
    while (i < stop) {
#ifdef __SSE2__
        if (i + 8 <= stop) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i controls = _mm_cmpeq_epi16(_mm_subs_epu16(units, low), zero);
            const __m128i wide = _mm_cmpeq_epi16(_mm_subs_epu16(units, high), zero);
            // `wide` marks units below 0x85; a candidate is a control or not below 0x85.
            const int candidates
                = _mm_movemask_epi8(_mm_or_si128(controls, _mm_andnot_si128(wide, _mm_set1_epi16(-1))));
            if (candidates == 0) {
                i += 8;
                continue;
            }
            i += qCountTrailingZeroBits(quint32(candidates)) / 2; // to the first candidate
        }
#endif
        const char16_t unit = data[i];
        const qsizetype position = i + 1;
        ++i;
        if (!isLineBreak(QChar(unit)))
            continue;
        if (unit == u'\r' && position < size && data[position] == u'\n')
            continue;
        starts.push_back(position);
    }
}

TextAttributes TextStorage::attributesForReplacement(TextRange range) const
{
    if (length() == 0)
        return {};
    if (!range.isEmpty())
        return m_attributes.at(range.location);
    if (range.location > 0)
        return m_attributes.at(range.location - 1);
    return m_attributes.at(0);
}

TextRange TextStorage::editRange(TextRange range) const
{
    const qsizetype size = length();
    const TextRange clamped = range.clamped(size);
    qsizetype start = clamped.location;
    qsizetype end = clamped.end();
    // Never leave half of a surrogate pair behind: an insertion inside a
    // pair goes before it, a replaced range grows to whole pairs.
    const auto insidePair = [&](qsizetype p) {
        return p > 0 && p < size && m_text.at(p).isLowSurrogate() && m_text.at(p - 1).isHighSurrogate();
    };
    if (start == end && insidePair(start)) {
        --start;
        --end;
    }
    if (insidePair(start))
        --start;
    if (insidePair(end))
        ++end;
    return {start, end - start};
}

TextRange TextStorage::replace(TextRange range, const QString& replacement)
{
    const TextRange target = editRange(range);
    const qsizetype start = target.location;
    const qsizetype end = target.end();
    if (target.isEmpty() && replacement.isEmpty())
        return target;

    const TextBlocks inserted(replacement);
    emit textAboutToChange(target, inserted);
    assembled.reset();

    const TextAttributes attributes = attributesForReplacement(target);
    // Line starts at positions start ... end depend on the replaced units;
    // those after end only move.
    const qsizetype firstAffected = lines.firstAtOrAfter(std::max<qsizetype>(start, 1));
    const qsizetype firstKept = lines.firstAtOrAfter(end + 1);
    m_text.replace(start, target.length, replacement);
    const qsizetype insertedLength = replacement.size();
    lines.replace(firstAffected, firstKept, lineStartsIn(m_text, start, start + insertedLength),
        insertedLength - target.length);
    m_attributes.replace(start, target.length, insertedLength, attributes);
    ++m_changeCount;
    ++m_editCount;

    emit textChanged(target, insertedLength);
    return target;
}

void TextStorage::setText(const TextBlocks& text)
{
    TextBlocks taken = text;
    std::vector<qsizetype> lineStarts = lineStartsOf(taken);
    exchangeText(taken, lineStarts);
    workers::releaseOnWorker(std::pair(std::move(taken), std::move(lineStarts)));
}

void TextStorage::setText(const QString& text, std::vector<qsizetype> lineStarts)
{
    setText(TextBlocks(text), std::move(lineStarts));
}

void TextStorage::setText(const TextBlocks& text, std::vector<qsizetype> lineStarts)
{
    TextBlocks old(text);
    exchangeText(old, lineStarts);
    // A large old text and its line starts go on the thread pool.
    workers::releaseOnWorker(std::pair(std::move(old), std::move(lineStarts)));
}

void TextStorage::exchangeText(TextBlocks& text, std::vector<qsizetype>& lineStarts)
{
    Q_ASSERT(!lineStarts.empty() && lineStarts.front() == 0);
    if (length() == 0 && text.isEmpty())
        return;
    TextStorageLineIndex index;
    index.reset(std::exchange(lineStarts, {}));
    exchangeText(text, index);
    lineStarts = index.take();
}

void TextStorage::exchangeText(TextBlocks& text, TextStorageLineIndex& lineIndex)
{
    Q_ASSERT(lineIndex.count() > 0 && lineIndex.at(0) == 0);
    const TextRange whole {0, length()};
    if (whole.isEmpty() && text.isEmpty())
        return;
    emit textAboutToChange(whole, text);
    assembled.reset();
    std::swap(m_text, text);
    std::swap(lines, lineIndex);
    // The old runs of a large text are many small blocks: free them on the
    // thread pool rather than here.
    // The new ones share their whole blocks: a pointer per 1.5 M units.
    workers::releaseOnWorker(std::exchange(m_attributes, TextStorageAttributeRuns::plain(m_text.size())));
    ++m_changeCount;
    ++m_editCount;
    emit textChanged(whole, m_text.size());
}

void TextStorage::beginBatch()
{
    ++batchDepth;
}

void TextStorage::endBatch()
{
    if (batchDepth == 0)
        return;
    if (--batchDepth == 0)
        emit batchEnded();
}

qsizetype TextStorage::lineCount() const
{
    return lines.count();
}

qsizetype TextStorage::lineStart(qsizetype line) const
{
    return lines.at(std::clamp<qsizetype>(line, 0, lines.count() - 1));
}

qsizetype TextStorage::lineForPosition(qsizetype position) const
{
    return lines.lineFor(std::clamp<qsizetype>(position, 0, length()));
}

TextRange TextStorage::lineRange(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, lines.count() - 1);
    const qsizetype start = lines.at(line);
    const qsizetype end = line + 1 < lines.count() ? lines.at(line + 1) : length();
    return {start, end - start};
}

TextRange TextStorage::lineContentRange(qsizetype line) const
{
    const TextRange whole = lineRange(line);
    qsizetype end = whole.end();
    if (end > whole.location && isLineBreak(m_text.at(end - 1))) {
        --end;
        if (m_text.at(end) == u'\n' && end > whole.location && m_text.at(end - 1) == u'\r')
            --end;
    }
    return {whole.location, end - whole.location};
}

TextRange TextStorage::lineRangeForRange(TextRange range) const
{
    const TextRange clamped = range.clamped(length());
    const qsizetype first = lineForPosition(clamped.location);
    const qsizetype last = clamped.isEmpty() ? first : lineForPosition(clamped.end() - 1);
    const qsizetype start = lines.at(first);
    return {start, lineRange(last).end() - start};
}

quint16 TextStorage::paletteIndex(const QColor& color)
{
    if (!color.isValid())
        return 0;
    const quint64 key = color.rgba64();
    const auto found = m_paletteIndex.constFind(key);
    if (found != m_paletteIndex.constEnd())
        return found.value();
    // A theme has a few dozen colours; should a caller ever exceed the
    // index space, the newest colours share the last slot.
    if (m_palette.size() > TextAttributes::kMaxColor)
        return quint16(m_palette.size() - 1);
    const quint16 index = quint16(m_palette.size());
    m_palette.push_back(color);
    m_paletteIndex.insert(key, index);
    return index;
}

void TextStorage::setForegroundColor(TextRange range, const QColor& color)
{
    const TextRange clamped = range.clamped(length());
    if (clamped.isEmpty())
        return;
    const quint16 index = paletteIndex(color);
    m_attributes.modify(clamped.location, clamped.end(), [index](TextAttributes& a) { a.color = index; });
    ++m_changeCount;
    emit attributesChanged(clamped);
}

void TextStorage::setLinkUnderline(TextRange range, bool underlined)
{
    const TextRange clamped = range.clamped(length());
    if (clamped.isEmpty())
        return;
    m_attributes.modify(
        clamped.location, clamped.end(), [underlined](TextAttributes& a) { a.linkUnderline = underlined; });
    ++m_changeCount;
    emit attributesChanged(clamped);
}

QColor TextStorage::foregroundColorAt(qsizetype position) const
{
    if (position < 0 || position >= length())
        return QColor();
    return m_palette[m_attributes.at(position).color];
}

bool TextStorage::linkUnderlineAt(qsizetype position) const
{
    return position >= 0 && position < length() && m_attributes.at(position).linkUnderline;
}

std::vector<TextAttributeRun> TextStorage::attributeRuns(TextRange range) const
{
    const TextRange clamped = range.clamped(length());
    std::vector<TextAttributeRun> runs;
    m_attributes.forEachRun(
        clamped.location, clamped.end(), [&](qsizetype start, qsizetype count, TextAttributes attributes) {
            runs.push_back({{start, count}, m_palette[attributes.color], attributes.linkUnderline});
        });
    return runs;
}

TextStorageSnapshot TextStorage::snapshot() const
{
    return {m_text, m_attributes, m_palette, m_changeCount};
}

TextStorageRecolouring TextStorage::recoloured(
    const TextStorageSnapshot& snapshot, const QList<ColorSpan>& spans, const QColor& defaultColor)
{
    return recolouredByRuns(
        snapshot, ColorRuns::fromSpans(spans, snapshot.attributes.length()), defaultColor);
}

TextStorageRecolouring TextStorage::recolouredByRuns(
    const TextStorageSnapshot& snapshot, ColorRuns runs, const QColor& defaultColor)
{
    // The colour runs are let go of as they are read: the pass never holds
    // all of them beside all of the new attribute runs.
    ColorRuns::Reader colour(runs, true);
    return recolouredFrom(snapshot, colour, runs.palette(), defaultColor);
}

bool TextStorage::applyRecolouring(TextStorageRecolouring&& recolouring)
{
    if (recolouring.changeCount != m_changeCount || recolouring.attributes.length() != length())
        return false;
    if (!recolouring.changed)
        return true;
    // The old runs of a large text are many small blocks: free them on the
    // thread pool rather than here.
    workers::releaseOnWorker(std::exchange(m_attributes, std::move(recolouring.attributes)));
    m_palette = std::move(recolouring.palette);
    m_paletteIndex.clear();
    for (size_t i = 1; i < m_palette.size(); ++i)
        m_paletteIndex.insert(m_palette[i].rgba64(), quint16(i));
    ++m_changeCount;
    emit attributesChanged(*recolouring.changed);
    return true;
}
