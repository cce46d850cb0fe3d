// Undo, redo, edits and saves in any order around a save that is still
// writing: whenever the text differs from what its file holds, a journal on
// disk rebuilds that text, and once every save is in, the modified flag and
// the journal say the same as the file.
#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournal.h"
#include "editor/document/EditJournalReplay.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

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
    document.beginEdit({{end, 0}, {}}, nullptr);
    document.textStorage().replace({end, 0}, text);
    document.endEdit({{end + text.size(), 0}, {}});
}

// What the journal on disk rebuilds, if anything.
std::optional<QString> journalledText(EditorDocument& document)
{
    document.flushJournal();
    EditJournal::waitForWrites();
    const std::optional<EditJournalContents> journal = readEditJournal(document.journal().path());
    if (!journal)
        return std::nullopt;
    std::optional<JournalText> text = rebuildFromJournalBase(*journal);
    if (!text || !applyEditJournal(*text, *journal, journal->baseSequence))
        return std::nullopt;
    return text->text;
}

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
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("f.txt"));
        ASSERT_TRUE(testsupport::writeFile(path, "base\n"));
        DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path), nullptr, steppingClock());
        ASSERT_TRUE(opened.document);
        const std::shared_ptr<EditorDocument> document = opened.document;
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
            // Whether or not the write in flight has landed yet; a look that
            // a landing write overlapped is taken again.
            const QString text = document->textStorage().text().toString();
            for (;;) {
                const QByteArray file = testsupport::readFile(path);
                const std::optional<QString> journalled = journalledText(*document);
                if (testsupport::readFile(path) != file)
                    continue;
                if (QString::fromUtf8(file) != text) {
                    EXPECT_EQ(journalled, text) << "the text differs from the file";
                }
                break;
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == started; }, 10000));
        EditJournal::waitForWrites();
        const bool differs
            = QString::fromUtf8(testsupport::readFile(path)) != document->textStorage().text().toString();
        EXPECT_EQ(document->isModified(), differs);
        if (differs) {
            EXPECT_EQ(journalledText(*document), document->textStorage().text().toString());
        } else {
            EXPECT_FALSE(QFileInfo::exists(document->journal().path())) << "a saved text keeps no journal";
        }
    }
}

} // namespace
