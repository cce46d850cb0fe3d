// Many edits of one text (the matches of a Replace All, or what undoes
// them), kept in a few bytes each: where each edit starts counts from the
// end of the one before, lengths are variable-length numbers, and an
// inserted text equal to the one before is not stored again. Millions of
// replacements of a word cost megabytes, not copies of the text around them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

class TextBlocks;
class TextStorageLineIndex;

class ScatteredEdits
{
public:
    struct Edit {
        qsizetype location = 0; // in the text before any of the edits
        qsizetype removed = 0; // units replaced from there
        QStringView inserted; // valid while the edits are unchanged
    };

    // Edits come in text order: each starts at or after the end of the
    // units the one before removes. An edit that changes nothing is dropped.
    void append(qsizetype location, qsizetype removed, QStringView inserted);

    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // The new length less the old one.
    qsizetype lengthChange() const { return m_lengthChange; }
    // The bytes the edits take.
    qsizetype heldBytes() const { return codes.capacity() + texts.capacity() * qsizetype(sizeof(QChar)); }
    // Gives back the room kept for edits still to come.
    void squeeze();

    // The edits one at a time, in order.
    class Reader
    {
    public:
        explicit Reader(const ScatteredEdits& edits)
            : edits(&edits)
        {
        }
        // The next edit into `edit`; false after the last.
        bool next(Edit& edit);

    private:
        const ScatteredEdits* edits;
        qsizetype codeAt = 0;
        qsizetype textAt = 0;
        qsizetype end = 0; // of the edit before, in the old text
        QStringView previous;
    };

    // The line starts (as TextStorage counts them) of the text that `edits`
    // make of `text`, found without making that text, into `index` (which
    // held {0}), `batch` starts at a time: a whole text's starts are never
    // held in a list beside the index.
    static void lineStartsAfter(const TextBlocks& text, const ScatteredEdits& edits,
        TextStorageLineIndex& index, size_t batch = size_t(1) << 14);

private:
    QByteArray codes;
    QString texts;
    qsizetype m_count = 0;
    qsizetype m_lengthChange = 0;
    qsizetype lastEnd = 0;
    qsizetype lastTextStart = -1;
    qsizetype lastTextLength = 0;
};
