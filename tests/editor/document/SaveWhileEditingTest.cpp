// Undo, redo, edits and saves in any order around a save that is still
// writing: whenever the text differs from what its file holds, a journal on
// disk rebuilds that text, and once every save is in, the modified flag and
// the journal say the same as the file.
#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournal.h"
#include "editor/document/EditJournalReplay.h"
#include "text/FileWriting.h"
#include "text/TextFileBytes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace
{

// A clock that moves a minute per reading: every edit is an undo step of
// its own.
EditorUndoHistory::Clock steppingClock()
{
    return [now = EditorUndoTime()]() mutable { return now += std::chrono::minutes(1); };
}

void typeAtEnd(EditorDocument& document, const QString& text)
{
    const qsizetype end = document.textStorage().length();
    EditorDocument::Edit edit(document, {{end, 0}, {}}, nullptr);
    edit.text().replace({end, 0}, text);
    edit.end({{end + text.size(), 0}, {}});
}

// What the journal on disk rebuilds, if anything.
std::optional<QString> journalledText(EditorDocument& document)
{
    document.flushJournal();
    EditJournal::waitForWrites();
    const std::optional<EditJournalContents> journal = readEditJournal(document.journal().path());
    if (!journal)
        return std::nullopt;
    const std::optional<JournalText> text = rebuildJournalText(*journal);
    return text ? std::optional(text->text.toString()) : std::nullopt;
}

// A document on a new file holding "base\n", each edit an undo step of its
// own, and what every step and the end must find on disk.
struct EditedFile {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("f.txt"));
    std::shared_ptr<EditorDocument> document = open(path);

    static std::shared_ptr<EditorDocument> open(const QString& path)
    {
        if (!testsupport::writeFile(path, "base\n"))
            return nullptr;
        return openDocument(QUrl::fromLocalFile(path), nullptr, steppingClock()).document;
    }

    QString shownText() const { return document->textStorage().text().toString(); }

    // Whenever the file holds another text than the one shown, the journal
    // on disk rebuilds the shown one. Whether or not a write in flight has
    // landed yet: a look that a landing write overlapped is taken again.
    void expectShownTextOnDisk() const
    {
        const QString text = shownText();
        for (;;) {
            const QByteArray file = testsupport::readFile(path);
            const std::optional<QString> journalled = journalledText(*document);
            if (testsupport::readFile(path) != file)
                continue;
            if (QString::fromUtf8(file) != text) {
                EXPECT_EQ(journalled, text) << "the text differs from the file";
            }
            return;
        }
    }

    // Once every save is in: modified exactly when the file holds another
    // text, and a journal on disk exactly then, rebuilding the shown text.
    void expectSettled() const
    {
        EditJournal::waitForWrites();
        const bool differs = QString::fromUtf8(testsupport::readFile(path)) != shownText();
        EXPECT_EQ(document->isModified(), differs);
        if (differs) {
            EXPECT_EQ(journalledText(*document), shownText());
        } else {
            EXPECT_FALSE(QFileInfo::exists(document->journal().path())) << "a saved text keeps no journal";
        }
    }
};

// Steps: e types, s starts a save, u undoes, r redoes, c waits until the
// oldest save still writing has come back.
TEST(SaveWhileEditing, NoOrderOfUndoRedoAndSavesLeavesAChangedTextWithoutJournal)
{
    const char* const orders[] = {
        "esc", // plain
        "esuc", // back to the old save point while the new text is written
        "esurc", // there and back before the write comes in
        "esucr", // forward to the new save point once it is in
        "escu", // away from the new save point
        "esec", // typing on while the write runs
        "esuec", // a new branch of the history while the write runs
        "esesuucc", // two writes in flight, back past both
        "eusrc", // an explicit save of the unmodified text, then redo
    };
    for (const char* order : orders) {
        SCOPED_TRACE(order);
        const EditedFile edited;
        ASSERT_TRUE(edited.document);
        const std::shared_ptr<EditorDocument>& document = edited.document;
        int started = 0;
        int finished = 0;
        int typed = 0;
        for (const char* step = order; *step; ++step) {
            SCOPED_TRACE(testing::Message() << "after step " << (step - order) + 1);
            switch (*step) {
            case 'e':
                typeAtEnd(*document, QStringLiteral("edit %1\n").arg(++typed));
                break;
            case 's': {
                QString refusal;
                ASSERT_TRUE(startSaveDocument(
                    document,
                    [&finished](const DocumentSaveResult& result) {
                        EXPECT_TRUE(result.ok) << result.errorMessage.toStdString();
                        ++finished;
                    },
                    &refusal))
                    << refusal.toStdString();
                ++started;
                break;
            }
            case 'u':
                ASSERT_TRUE(document->undo());
                break;
            case 'r':
                ASSERT_TRUE(document->redo());
                break;
            case 'c': {
                const int wanted = std::min(started, finished + 1);
                ASSERT_TRUE(QTest::qWaitFor([&] { return finished >= wanted; }, 10000));
                break;
            }
            }
            edited.expectShownTextOnDisk();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == started; }, 10000));
        edited.expectSettled();
    }
}

// Saves driven a step at a time, so that they land, fail and end in any
// order: each takes its text as startSaveDocument does, records its bytes
// in the journal just before the file holds them, and comes back as
// finishSave takes it back.
struct DrivenSave {
    DocumentSaveSnapshot taken;
    QByteArray bytes;
    bool recorded = false;
    std::optional<FileStamp> landed;
};

// Steps: e types, u undoes, r redoes, s starts a save; with the number of
// a save (in the order they started): h records its bytes in the journal
// (the write's last moment before the file holds them), w lands it (h
// first if not yet), d ends it well, x ends it failed. After every step
// the journal on disk rebuilds the text shown whenever the file holds
// another text.
TEST(SaveWhileEditing, EveryOrderOfEditsAndSavesLandingFailingAndEndingKeepsTheShownTextOnDisk)
{
    const char* const orders[] = {
        "esw1d1", // plain
        "esw1eud1", // typing and undo between the landing and its end
        "esesw1w2d1d2", // two in flight, in order
        "esesuuw1w2d1d2", // two in flight, back past both
        "esesuw1d1w2d2", // back to the first one's text, which lands first
        "esesuw1w2d1d2", // back to the first, both land, the first ends first
        "esesesw1w2w3d1d2d3eu", // three in flight
        "esesesuuw3w1w2d3d1d2", // three landing out of order
        "esesw2w1d2d1", // the second lands first and ends first
        "esh1x1", // its bytes recorded, then it fails
        "esesh1x1w2d2u", // the first fails, the second lands
        "esh1x1u", // back to the file's text after the failure
        "eseuh1reex1", // a failure with a new branch typed meanwhile
        "sesw2ew1d1d2", // a save of the unmodified text while typing
        "eeesw1d1uuu", // back past the save
        "esesux1w2d2r", // the first fails, the second lands
    };
    for (const char* order : orders) {
        SCOPED_TRACE(order);
        const EditedFile edited;
        ASSERT_TRUE(edited.document);
        EditorDocument& document = *edited.document;
        std::vector<DrivenSave> saves;
        int typed = 0;
        const auto record = [](DrivenSave& save) {
            if (!std::exchange(save.recorded, true) && save.taken.journalMark)
                EditJournal::recordSavedBytes(save.taken.journalMark, save.bytes);
        };
        const auto end = [&](DrivenSave& save, bool ok) {
            document.noteSaveEnded();
            document.endJournalledSave(save.taken.journalMark);
            if (ok) {
                const EditorDocument::ChangeBatch batch(document);
                document.setDiskFileStamp(save.landed);
                document.markSavedAt(save.taken.state);
            }
        };
        for (const char* step = order; *step; ++step) {
            SCOPED_TRACE(testing::Message() << "at step " << (step - order) + 1);
            DrivenSave* save = nullptr;
            if (std::strchr("hwdx", *step)) {
                const int index = step[1] - '1';
                ASSERT_TRUE(index >= 0 && index < int(saves.size()));
                save = &saves[size_t(index)];
            }
            switch (*step) {
            case 'e':
                typeAtEnd(document, QStringLiteral("edit %1\n").arg(++typed));
                break;
            case 'u':
                ASSERT_TRUE(document.undo());
                break;
            case 'r':
                ASSERT_TRUE(document.redo());
                break;
            case 's': {
                DrivenSave started;
                started.taken = takeTextForSave(document);
                started.taken.journalMark = document.beginJournalledSave();
                started.bytes = textFileBytes(
                    started.taken.text, started.taken.keptSequences, started.taken.withByteOrderMark);
                document.noteSaveStarted();
                saves.push_back(std::move(started));
                break;
            }
            case 'h':
                record(*save);
                break;
            case 'w': {
                const FileWriteResult written
                    = writeFileAtomically(edited.path, save->bytes, [&] { record(*save); });
                ASSERT_TRUE(written.ok);
                save->landed = written.stamp;
                break;
            }
            case 'd':
                end(*save, true);
                break;
            case 'x':
                end(*save, false);
                break;
            }
            if (save)
                ++step;
            edited.expectShownTextOnDisk();
        }
        edited.expectSettled();
    }
}

} // namespace
