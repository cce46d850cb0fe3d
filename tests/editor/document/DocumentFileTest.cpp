// Documents and their files: opening shares documents and never fails on the
// encoding, saving keeps bytes, permissions and links, autosave stays away
// from files changed outside or not in UTF-8, and the disk-change check.
#include "editor/document/DocumentFile.h"

#include "support/DocumentEdits.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

// Each test gets a fresh temporary folder, deleted with the fixture, so the files one test writes
// never meet another test; the helpers name files inside it.
class DocumentFileFixture : public ::testing::Test
{
protected:
    QTemporaryDir folder;

    QString path(const QString& name) const { return folder.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // A failed open records a non-fatal failure carrying the error message and returns a null
    // document, so callers still ASSERT on the result before using it.
    std::shared_ptr<EditorDocument> open(const QString& name, DocumentRegistry* registry = nullptr)
    {
        DocumentOpenResult opened = openDocument(url(name), registry);
        EXPECT_TRUE(opened.document) << opened.errorMessage.toStdString();
        return opened.document;
    }
    // Moves the file's modification date `offset` away from now.
    void touch(const QString& name, std::chrono::seconds offset)
    {
        // QFile::setFileTime needs an open file, so the file is opened read-write first; a failed
        // ASSERT here ends only this helper, and gtest reports it as a fatal failure of the test.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(
            QDateTime::currentDateTime().addSecs(offset.count()), QFileDevice::FileModificationTime));
    }
    static mode_t modeOf(const QString& file)
    {
        struct stat info;
        // Masks off the file-type bits and keeps permissions with setuid, setgid and sticky; stat
        // follows links, so a link reports its target's mode, and a failed stat yields 0, which no
        // expected mode equals.
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

// Byte-order mark, then three kinds of line break (CR LF, lone CR, LF), then one ill-formed byte
// between A and B, so one file covers the mark, every break and a kept invalid byte.
const QByteArray kMixedBytes
    = QByteArray::fromHex("EFBBBF") + "one\r\ntwo\rthree\n" + QByteArray::fromHex("41E942") + "\n";

TEST_F(DocumentFileFixture, OpenedBytesSurviveASaveUnlessEdited)
{
    ASSERT_TRUE(testsupport::writeFile(path("mixed.txt"), kMixedBytes));
    const auto document = open("mixed.txt");
    ASSERT_TRUE(document);
    // The byte-order mark is kept beside the text, not in it.
    EXPECT_EQ(
        document->textStorage().text().toString(), QString::fromUtf16(u"one\r\ntwo\rthree\nA\uFFFDB\n"));
    EXPECT_TRUE(document->hasByteOrderMark());
    EXPECT_FALSE(document->isModified());
    EXPECT_TRUE(document->hasInvalidUtf8());
    EXPECT_TRUE(document->diskFileStamp().has_value());
    EXPECT_EQ(document->textStorage().lineCount(), 5);
    EXPECT_EQ(document->textStorage().lineStart(1), 5);

    ASSERT_TRUE(saveDocument(*document).ok);
    EXPECT_EQ(testsupport::readFile(path("mixed.txt")), kMixedBytes);

    // An edit before the invalid byte moves it; the byte is still written back.
    testsupport::editText(*document, {3, 0}, QStringLiteral("!"));
    ASSERT_TRUE(saveDocument(*document).ok);
    QByteArray expected = kMixedBytes;
    // Text offset 3 is just after "one"; the three mark bytes stand before it in the file, so the
    // '!' lands at byte 3 + 3 = 6.
    expected.insert(6, '!');
    EXPECT_EQ(testsupport::readFile(path("mixed.txt")), expected);
}

TEST_F(DocumentFileFixture, ALargeFileIsReadWholeWithSequencesAndBreaksAcrossPieces)
{
    // Megabytes of lines with a CR LF, a four-byte sequence and an ill-formed
    // byte each straddling a mebibyte boundary, where the reader cuts.
    QByteArray bytes = QByteArray::fromHex("EFBBBF");
    // Each filler line adds 62 bytes; the straddling check below watches a 64-byte window, wider
    // than one line, so the growing size falls into each window exactly once.
    const QByteArray filler(61, 'x');
    const std::pair<qsizetype, QByteArray> straddling[]
        = {{(1 << 20) - 1, "\r\n"}, {(2 << 20) - 2, "\xF0\x9F\x98\x80"}, {(3 << 20) - 1, "\xE9\n"}};
    while (bytes.size() < 3 * (1 << 20) + 100) {
        for (const auto& [at, sequence] : straddling) {
            // When the next line would reach `at`, 'y' padding brings the size to exactly `at`
            // before the sequence goes in. Afterwards the size is past `at`, so no sequence is
            // inserted twice.
            if (bytes.size() + 64 > at && bytes.size() < at)
                bytes += QByteArray(at - bytes.size(), 'y') + sequence;
        }
        bytes += filler + '\n';
    }
    QFile file(path("large.c"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const std::shared_ptr<EditorDocument> document = open("large.c");
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->hasByteOrderMark());
    // The expected text, invalid sequences and line starts come from the lenient decoder run on
    // the bytes after the three-byte mark, with no pieces involved, so any error at a piece
    // boundary shows up as a difference.
    Utf8DecodedText expected = decodeUtf8Leniently(bytes.sliced(3));
    EXPECT_EQ(document->textStorage().text().toString(), expected.text);
    EXPECT_EQ(document->invalidUtf8Sequences(), expected.invalidSequences);
    const TextStorage& storage = document->textStorage();
    ASSERT_EQ(storage.lineCount(), qsizetype(expected.lineStarts.size()));
    // Samples every 997th of the roughly 50,000 lines, about 51 checks, to keep the comparison
    // cheap.
    for (qsizetype line = 0; line < storage.lineCount(); line += 997)
        EXPECT_EQ(storage.lineStart(line), expected.lineStarts[size_t(line)]);
    // Rebuilding the bytes from the document, mark and ill-formed bytes included, must give the
    // file back exactly.
    EXPECT_EQ(documentFileBytes(*document), bytes);
}

TEST_F(DocumentFileFixture, AFileOpenElsewhereSharesItsDocument)
{
    ASSERT_TRUE(testsupport::writeFile(path("a.txt"), "text"));
    DocumentRegistry registry;
    const auto first = open("a.txt", &registry);
    // The same file spelled with "/./" must be recognised by the registry, which hands back the
    // document already open.
    const DocumentOpenResult second
        = openDocument(QUrl::fromLocalFile(folder.path() + "/./a.txt"), &registry);
    EXPECT_TRUE(second.wasAlreadyOpen);
    EXPECT_EQ(second.document, first);
}

TEST_F(DocumentFileFixture, FailuresNameTheFileAndTheReason)
{
    // Messages name only the file, not its folder. A missing file carries Qt's reason, while a
    // directory below carries the system's reason for EISDIR.
    EXPECT_EQ(openDocument(url("missing.txt")).errorMessage,
        QStringLiteral("Could not open missing.txt: ") + testsupport::qtReason(ENOENT));
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    EXPECT_EQ(openDocument(url("sub")).errorMessage, QStringLiteral("Could not open sub: ") + testsupport::systemReason(EISDIR));
    // A named pipe opens without error yet is no regular file, so it gets its own reason instead
    // of a system error.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    EXPECT_EQ(
        openDocument(url("pipe")).errorMessage, QStringLiteral("Could not open pipe: Not a regular file"));

    // The folder "gone" does not exist, so the write fails with ENOENT. The document must stay
    // modified, or its unsaved text would look saved.
    EditorDocument nowhere(QUrl::fromLocalFile(path("gone/x.txt")), QStringLiteral("keep me"));
    nowhere.setModified(true);
    const DocumentSaveResult saved = saveDocument(nowhere);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.errorMessage, QStringLiteral("Could not save x.txt: ") + testsupport::systemReason(ENOENT));
    EXPECT_TRUE(nowhere.isModified());

    // QFile::link makes loop-a point to loop-b, and the next line makes loop-b point back, so
    // resolving either never ends and the save reports ELOOP.
    ASSERT_TRUE(QFile::link(path("loop-b"), path("loop-a")));
    ASSERT_TRUE(QFile::link(path("loop-a"), path("loop-b")));
    EditorDocument looped(QUrl::fromLocalFile(path("loop-a")), QStringLiteral("x"));
    EXPECT_EQ(saveDocument(looped).errorMessage,
        QStringLiteral("Could not save loop-a: ") + testsupport::systemReason(ELOOP));
}

TEST_F(DocumentFileFixture, SavingKeepsPermissionBitsAndSymbolicLinks)
{
    ASSERT_TRUE(testsupport::writeFile(path("run.sh"), "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path("run.sh")).constData(), 0754), 0);
    ASSERT_TRUE(QFile::link(path("run.sh"), path("link.sh")));

    EditorDocument document(QUrl::fromLocalFile(path("link.sh")), QStringLiteral("new"));
    ASSERT_TRUE(saveDocument(document).ok);
    // The save wrote through the link: the link is still a link, and the target holds the new
    // bytes with its 0754 mode unchanged.
    EXPECT_TRUE(QFileInfo(path("link.sh")).isSymLink());
    EXPECT_EQ(testsupport::readFile(path("run.sh")), QByteArray("new"));
    EXPECT_EQ(modeOf(path("run.sh")), mode_t(0754));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::System).size(), 2); // no temporary left

    // A link written relative to its folder, as `ln -s run.sh rel.sh` makes it.
    ASSERT_EQ(::symlink("run.sh", QFile::encodeName(path("rel.sh")).constData()), 0);
    // The link's target "run.sh" is relative, so it must be resolved against the link's folder,
    // not the working directory, for the save to reach run.sh.
    EditorDocument relative(QUrl::fromLocalFile(path("rel.sh")), QStringLiteral("newer"));
    ASSERT_TRUE(saveDocument(relative).ok);
    EXPECT_TRUE(QFileInfo(path("rel.sh")).isSymLink());
    EXPECT_EQ(testsupport::readFile(path("run.sh")), QByteArray("newer"));
}

TEST_F(DocumentFileFixture, AutosaveWritesOnlyAModifiedUnchangedValidFile)
{
    ASSERT_TRUE(testsupport::writeFile(path("a.txt"), "disk"));
    const auto document = open("a.txt");
    // Unmodified text is never autosaved, and the outcome says why.
    EXPECT_EQ(autosaveDocument(*document).outcome, AutosaveOutcome::NotModified);

    document->setText(QStringLiteral("editor"));
    document->setModified(true);
    // One second is far beyond the 1 ms the disk-change decision tolerates, so the file now counts
    // as changed outside.
    touch("a.txt", 1s); // changed outside after the editor read it
    EXPECT_EQ(autosaveDocument(*document).outcome, AutosaveOutcome::ChangedOutside);
    EXPECT_EQ(testsupport::readFile(path("a.txt")), QByteArray("disk"));
    // Unlike autosave, an explicit save overwrites the outside change, takes the new stamp and
    // clears the modified flag.
    ASSERT_TRUE(saveDocument(*document).ok); // an explicit save still writes
    EXPECT_FALSE(document->isModified());

    testsupport::editText(*document, {0, 0}, QStringLiteral(">"));
    document->setModified(true);
    // After the save the known stamp matches the disk again, so this autosave writes, and a
    // written autosave clears the modified flag.
    const AutosaveResult autosaved = autosaveDocument(*document);
    EXPECT_TRUE(autosaved.written());
    EXPECT_FALSE(document->isModified());
    EXPECT_EQ(testsupport::readFile(path("a.txt")), QByteArray(">editor"));

    // An empty URL means the document has no file, so autosave has nowhere to write.
    EditorDocument untitled(QUrl(), QStringLiteral("x"));
    untitled.setModified(true);
    EXPECT_EQ(autosaveDocument(untitled).outcome, AutosaveOutcome::NoFile);
}

TEST_F(DocumentFileFixture, AutosaveNeverWritesAFileThatWasNotUtf8)
{
    ASSERT_TRUE(testsupport::writeFile(path("latin1.txt"), QByteArray::fromHex("41E942")));
    const auto document = open("latin1.txt");
    testsupport::editText(*document, {0, 0}, QStringLiteral("x"));
    document->setModified(true);
    const AutosaveResult result = autosaveDocument(*document);
    EXPECT_EQ(result.outcome, AutosaveOutcome::NotValidUtf8);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("Could not autosave latin1.txt: ")));
    EXPECT_EQ(testsupport::readFile(path("latin1.txt")), QByteArray::fromHex("41E942"));
    EXPECT_TRUE(document->isModified());
    EXPECT_EQ(
        invalidUtf8SaveQuestion(*document).messageText, QStringLiteral("latin1.txt is not valid UTF-8"));

    // Once the replacement character is edited away the text is plain UTF-8.
    testsupport::editText(*document, {2, 1}, QString());
    EXPECT_FALSE(document->hasInvalidUtf8());
    EXPECT_TRUE(autosaveDocument(*document).written());
}

TEST(DiskChange, DecisionsFromStampsAndTheModifiedFlag)
{
    const FileDate t0 {std::chrono::seconds(1'700'000'000)};
    const FileStamp seen {t0, 10, 1, 100};
    const auto with = [&](FileDate date, qint64 size = 10, quint64 inode = 100) {
        return FileStamp {date, size, 1, inode};
    };
    struct Case {
        std::optional<FileStamp> known;
        std::optional<FileStamp> current;
        bool modified;
        DiskChange expected;
    };
    // With no known stamp any state is adopted. A known stamp with no file is Vanished. Dates
    // within 1 ms count as equal. Any other difference in date, size, device or inode means Reload
    // when unmodified and AskUser when modified.
    const std::vector<Case> cases = {
        {std::nullopt, seen, false, DiskChange::AdoptedDate},
        {std::nullopt, std::nullopt, true, DiskChange::AdoptedDate},
        {seen, std::nullopt, false, DiskChange::Vanished}, {seen, seen, true, DiskChange::Unchanged},
        {seen, with(t0 + 1ms), false, DiskChange::Unchanged}, // within 0.001 s is no change
        {seen, with(t0 - 1ms), false, DiskChange::Unchanged},
        {seen, with(t0 + 1ms + 1ns), false, DiskChange::Reload},
        {seen, with(t0 + 1ms + 1ns), true, DiskChange::AskUser},
        {seen, with(t0 - 5s), true, DiskChange::AskUser}, // older is a change too
        {seen, with(t0, 11), false, DiskChange::Reload}, // same date, other size
        {seen, with(t0, 10, 101), true, DiskChange::AskUser}, // another file put in place
        {seen, FileStamp {t0, 10, 2, 100}, true, DiskChange::AskUser}, // another device
    };
    // The index in the failure message tells which case failed.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(decideDiskChange(c.known, c.current, c.modified), c.expected) << "case " << i;
    }
}

TEST_F(DocumentFileFixture, TheDiskCheckFollowsDeletionRecreationAndOutsideEdits)
{
    ASSERT_TRUE(testsupport::writeFile(path("a.txt"), "v1"));
    const auto document = open("a.txt");
    EXPECT_EQ(checkDocumentOnDisk(*document), DiskChange::Unchanged);

    ASSERT_TRUE(QFile::remove(path("a.txt")));
    // A vanished file leaves the document modified and without a stamp, so its text counts as
    // unsaved.
    EXPECT_EQ(checkDocumentOnDisk(*document), DiskChange::Vanished);
    EXPECT_TRUE(document->isModified());
    EXPECT_FALSE(document->diskFileStamp());

    ASSERT_TRUE(testsupport::writeFile(path("a.txt"), "v2"));
    EXPECT_EQ(checkDocumentOnDisk(*document), DiskChange::AdoptedDate);
    EXPECT_EQ(document->textStorage().text().toString(), QStringLiteral("v1")); // adopted, not reloaded
    EXPECT_TRUE(document->diskFileStamp());

    // Unsaved changes: ask once per outside change. While the question is
    // open the change is not taken as seen and no second question comes.
    const std::optional<FileStamp> known = document->diskFileStamp();
    // Two seconds on: with unsaved changes the check asks, keeps the old stamp as known, and holds
    // the new one as the change in question; while that is open a second check answers Unchanged.
    touch("a.txt", 2s);
    EXPECT_EQ(checkDocumentOnDisk(*document), DiskChange::AskUser);
    EXPECT_EQ(document->diskFileStamp(), known);
    const std::optional<FileStamp> asked = document->diskChangeInQuestion();
    ASSERT_TRUE(asked);
    EXPECT_EQ(checkDocumentOnDisk(*document), DiskChange::Unchanged);
    EXPECT_EQ(diskChangeQuestion(*document).messageText, QStringLiteral("a.txt changed on disk"));

    // "Keep Editor Version": that change is seen; a later one is asked anew.
    EXPECT_FALSE(answerDiskChange(*document, DiskChangeAnswer::keepEditorVersion));
    EXPECT_EQ(document->diskFileStamp(), asked);
    EXPECT_FALSE(document->diskChangeInQuestion());
    EXPECT_EQ(checkDocumentOnDisk(*document), DiskChange::Unchanged);
    touch("a.txt", 3s);
    EXPECT_EQ(checkDocumentOnDisk(*document), DiskChange::AskUser);

    // "Reload From Disk": a file that cannot be read keeps the editor's text
    // and its unsaved mark; a readable one replaces both.
    EXPECT_FALSE(reloadDocument(*document)); // never without the user's choice
    // With the file renamed away, a reload can't read it: the answer returns false, the text and
    // modified flag stay, and the question is still closed.
    ASSERT_TRUE(QFile::rename(path("a.txt"), path("away.txt")));
    EXPECT_FALSE(answerDiskChange(*document, DiskChangeAnswer::reloadFromDisk));
    EXPECT_TRUE(document->isModified());
    EXPECT_FALSE(document->diskChangeInQuestion());
    ASSERT_TRUE(QFile::rename(path("away.txt"), path("a.txt")));
    EXPECT_TRUE(reloadDocument(*document, true));
    EXPECT_EQ(document->textStorage().text().toString(), QStringLiteral("v2"));
    EXPECT_FALSE(document->isModified());

    // No unsaved changes: reload without a question, dropping the history.
    testsupport::editText(*document, {0, 0}, QStringLiteral("x"));
    // One edit is one undo step. Clearing the modified flag then lets the next check choose Reload
    // without asking, and that reload empties the undo stack.
    ASSERT_EQ(document->undoStack().size(), 1u);
    document->setModified(false);
    ASSERT_TRUE(testsupport::writeFile(path("a.txt"), "v3"));
    touch("a.txt", 4s);
    EXPECT_EQ(checkDocumentOnDisk(*document), DiskChange::Reload);
    EXPECT_TRUE(reloadDocument(*document));
    EXPECT_EQ(document->textStorage().text().toString(), QStringLiteral("v3"));
    EXPECT_TRUE(document->undoStack().empty());
    EXPECT_FALSE(reloadDocument(*document)); // same text: nothing changes
}

TEST_F(DocumentFileFixture, ReloadOfTheSameTextTakesTheFilesNewInvalidBytes)
{
    // Both E9 and E8 decode to the same replacement character. The reload sees no change in the
    // text and returns false, yet it takes the file's new byte, so the save writes E8.
    ASSERT_TRUE(testsupport::writeFile(path("latin.txt"), QByteArray::fromHex("41E942")));
    const auto document = open("latin.txt");
    // Another program rewrote the byte; the text still reads A, U+FFFD, B.
    ASSERT_TRUE(testsupport::writeFile(path("latin.txt"), QByteArray::fromHex("41E842")));
    EXPECT_FALSE(reloadDocument(*document));
    ASSERT_TRUE(saveDocument(*document).ok);
    EXPECT_EQ(testsupport::readFile(path("latin.txt")), QByteArray::fromHex("41E842"));
}

} // namespace
