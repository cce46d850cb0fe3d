// The edit journal of a document's unsaved text on a real file system: it
// rebuilds the text (kept invalid bytes and lone surrogates included), ends
// at a torn record, refuses records that do not fit, never applies to
// another file, goes once the text is saved, survives failing writes, and a
// process killed at random moments while typing into a large document on a
// busy machine loses nothing the journal reported on disk, which keeps up
// with the typing within its flush delay.
#include "editor/document/EditJournal.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournalFormat.h"
#include "editor/document/EditJournalReplay.h"
#include "editor/find/FindReplaceEditing.h"

#include "support/ChildEntries.h"
#include "support/EndWithParent.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <limits>
#include <optional>

namespace
{

// Edits a document the way the editor pane does: the change, its undo step
// with the kept bytes it replaced, and the modified flag.
void edit(EditorDocument& document, TextRange range, const QString& text)
{
    EditorUndoSnapshot snapshot;
    snapshot.replacementRange = document.textStorage().editRange(range);
    snapshot.replacedText = document.textStorage().textIn(snapshot.replacementRange);
    snapshot.insertedText = text;
    snapshot.replacedInvalidUtf8 = document.invalidUtf8In(snapshot.replacementRange);
    EditorDocument::Edit opened(document, {}, nullptr, EditorDocument::UndoRecording::byCaller);
    opened.text().replace(range, text);
    document.undoHistory().recordSnapshot(snapshot, true, false);
    opened.end({});
    document.setModified(true);
}

std::optional<EditJournalContents> journalOf(EditorDocument& document)
{
    document.flushJournal();
    EditJournal::waitForWrites();
    return readEditJournal(document.journal().path());
}

// The text the journal rebuilds from its base and all its records.
std::optional<JournalText> rebuilt(const EditJournalContents& journal)
{
    return rebuildJournalText(journal);
}

class EditJournalTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
};

TEST_F(EditJournalTest, RebuildsTheUnsavedTextWithItsKeptBytesAndGoesOnceSaved)
{
    ASSERT_TRUE(testsupport::writeFile(path("f.txt"), "caf\xE9 one\n\xC0 two\n"));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path("f.txt")));
    ASSERT_TRUE(opened.document);
    EditorDocument& document = *opened.document;
    EXPECT_FALSE(document.journal().isStarted()) << "no journal before the first edit";

    edit(document, {0, 0}, QStringLiteral("x"));
    edit(document, {4, 2}, QString()); // takes the first kept byte with it
    edit(document, {0, 0}, QString(QChar(0xD83D))); // a lone surrogate
    edit(document, {document.textStorage().text().toString().size(), 0}, QString(5000, u'p')); // a paste
    ASSERT_TRUE(document.undo()); // the paste goes
    ASSERT_TRUE(document.undo()); // the surrogate goes
    ASSERT_TRUE(document.undo()); // the kept byte comes back
    edit(document, {1, 0}, QStringLiteral("y"));

    const std::optional<EditJournalContents> journal = journalOf(document);
    ASSERT_TRUE(journal);
    EXPECT_FALSE(journal->damaged);
    const std::optional<JournalText> text = rebuilt(*journal);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, document.textStorage().text().toString());
    EXPECT_EQ(text->kept, document.invalidUtf8Sequences());
    ASSERT_EQ(document.invalidUtf8Sequences().size(), 2u);

    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(document.journal().path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(EditJournal::journalFolder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Saved, the text needs no journal.
    ASSERT_TRUE(saveDocument(document).ok);
    EditJournal::waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(document.journal().path()));
    EXPECT_EQ(testsupport::readFile(path("f.txt")), QByteArray("xycaf\xE9 one\n\xC0 two\n"));
}

// The launch's way for a large file: read and hashed at once (the file is
// many read pieces long), the records replayed onto the decoded text and
// its line starts, handed to a document without journal or undo step.
TEST_F(EditJournalTest, ReplayedOntoTheFileAsReadItKeepsLinesKeptBytesAndHash)
{
    QByteArray bytes;
    while (bytes.size() < 12 * 1024 * 1024)
        bytes += "line\r\nbad \xC0 byte\rcaf\xC3\xA9\n";
    ASSERT_TRUE(testsupport::writeFile(path("big.txt"), bytes));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path("big.txt")));
    ASSERT_TRUE(opened.document);
    EditorDocument& document = *opened.document;
    edit(document, {5, 0}, QStringLiteral("\n")); // between CR and LF: two breaks
    edit(document, {document.textStorage().length() - 1, 1}, QString()); // the last break goes
    edit(document, {100, 0}, QStringLiteral("a\u2028b\r"));
    edit(document, {20, 40}, QStringLiteral("joined")); // across a kept byte and breaks
    edit(document, {document.textStorage().length() / 2, 0}, QStringLiteral("\r"));
    const std::optional<EditJournalContents> journal = journalOf(document);
    ASSERT_TRUE(journal);
    ASSERT_TRUE(journal->baseIsFile);

    QByteArray hash;
    FileReadResult read = readHashedDocumentText(path("big.txt"), hash);
    EXPECT_EQ(hash, editJournalFileHash(bytes));
    std::optional<ReplayedJournalText> replayed = replayJournalOnFile(*journal, read, hash);
    ASSERT_TRUE(replayed);
    EXPECT_FALSE(replayed->damaged);
    EXPECT_TRUE(replayed->text.equals(document.textStorage().text()));
    EXPECT_EQ(replayed->kept, document.invalidUtf8Sequences());

    EditorDocument restored(QUrl::fromLocalFile(path("big.txt")));
    restored.restoreText(std::move(replayed->text), std::move(replayed->lines));
    const std::vector<qsizetype> starts = TextStorage::lineStartsOf(document.textStorage().text());
    ASSERT_EQ(restored.textStorage().lineCount(), qsizetype(starts.size()));
    for (size_t line = 0; line < starts.size(); ++line)
        ASSERT_EQ(restored.textStorage().lineStart(qsizetype(line)), starts[line]) << "line " << line;
    EXPECT_FALSE(restored.journal().isStarted()) << "taking the text is no edit";
    EXPECT_TRUE(restored.undoStack().empty());

    // A record that does not fit ends the replay: the records before it
    // stand, told as damaged, and the file's text as read is left whole.
    EditJournalContents damaged = *journal;
    damaged.records.push_back(
        {EditJournalRecord::Kind::edit, damaged.lastSequence() + 1, qsizetype(bytes.size()) * 2, 0, {}, {}});
    damaged.records.push_back(
        {EditJournalRecord::Kind::edit, damaged.lastSequence() + 1, 0, 0, QStringLiteral("never"), {}});
    QByteArray again;
    read = readHashedDocumentText(path("big.txt"), again);
    const QString fileText = read.contents->text.toString();
    std::optional<ReplayedJournalText> partial = replayJournalOnFile(damaged, read, again);
    ASSERT_TRUE(partial);
    EXPECT_TRUE(partial->damaged);
    EXPECT_TRUE(partial->edited);
    EXPECT_TRUE(partial->text.equals(document.textStorage().text()));
    ASSERT_TRUE(read.contents);
    EXPECT_EQ(read.contents->text, fileText);
}

// Replace All of a large text swaps in a new text made on a worker that
// shares the old one's buffers; the journal gives back that text, its undo's
// and its redo's exactly, kept bytes between the matches included, while a
// reader holding the old text (a colour pass, a journal write) sees it stay.
TEST_F(EditJournalTest, RebuildsTheTextAfterAWholeTextReplaceAllItsUndoAndRedo)
{
    QByteArray bytes;
    while (bytes.size() < 2 * 1024 * 1024)
        bytes += "const int a = 1; // \xC0 kept\r\nstatic const char* s = \"caf\xC3\xA9\";\n"
            + QByteArray(150, '/') + "\n";
    ASSERT_TRUE(testsupport::writeFile(path("big.cpp"), bytes));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path("big.cpp")));
    ASSERT_TRUE(opened.document);
    EditorDocument& document = *opened.document;
    edit(document, {0, 0}, QStringLiteral("x")); // the journal's first record is an edit
    const QString old = document.textStorage().text().toString();
    const std::vector<Utf8InvalidSequence> oldKept = document.invalidUtf8Sequences();
    const TextBlocks reader = document.textStorage().text();

    findreplace::PreparedReplaceAll prepared = findreplace::prepareReplaceAll(
        document.textStorage().text(), {QStringLiteral("const"), false, true}, QStringLiteral("CONST\n"));
    ASSERT_EQ(prepared.result, FindResult::found);
    ASSERT_TRUE(findreplace::applyPreparedReplaceAll(document, prepared, {}, {}, {}));
    const QString replaced = QString(old).replace(QStringLiteral("const"), QStringLiteral("CONST\n"));
    const std::vector<Utf8InvalidSequence> replacedKept = document.invalidUtf8Sequences();
    ASSERT_EQ(replacedKept.size(), oldKept.size());
    EXPECT_TRUE(reader.equals(old));

    const auto expectRebuilt = [&](const QString& text, const std::vector<Utf8InvalidSequence>& kept) {
        ASSERT_TRUE(document.textStorage().text().equals(text));
        const std::optional<EditJournalContents> journal = journalOf(document);
        ASSERT_TRUE(journal);
        const std::optional<JournalText> rebuiltText = rebuilt(*journal);
        ASSERT_TRUE(rebuiltText);
        EXPECT_TRUE(rebuiltText->text == text);
        EXPECT_EQ(rebuiltText->kept, kept);
    };
    expectRebuilt(replaced, replacedKept);
    ASSERT_TRUE(document.undo());
    expectRebuilt(old, oldKept);
    ASSERT_TRUE(document.redo());
    expectRebuilt(replaced, replacedKept);
    // Typing into the new text changes none of the old text's units.
    edit(document, {document.textStorage().length() / 2, 3}, QStringLiteral("typed"));
    ASSERT_TRUE(document.undo());
    ASSERT_TRUE(document.undo());
    expectRebuilt(old, oldKept);
    EXPECT_TRUE(reader.equals(old));
}

// Journals on disk hold SHA-1 hashes of their base files: whatever computes
// it, the bytes must stay those, however the file is fed.
TEST(EditJournalHash, IsSha1OfTheBytesInAnyPieces)
{
    EXPECT_EQ(editJournalFileHash({}).toHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(editJournalFileHash("abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    QByteArray bytes;
    for (qint64 i = 0; bytes.size() < 3 * 1024 * 1024 + 7; ++i)
        bytes += QByteArray::number(i * 7919) + '\n';
    const QByteArray whole = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    EXPECT_EQ(editJournalFileHash(bytes), whole);
    EditJournalHasher pieces;
    for (qsizetype at = 0; at < bytes.size(); at += 65'537) {
        pieces.add(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(65'537, bytes.size() - at)));
        if (at == 0) { // a hash taken midway leaves the running one as it was
            EXPECT_EQ(
                pieces.result(), QCryptographicHash::hash(bytes.left(65'537), QCryptographicHash::Sha1));
        }
    }
    EXPECT_EQ(pieces.result(), whole);
}

// A large text's base is written from its blocks a piece at a time; a
// launch reads it as the one record it always was.
TEST(EditJournalFormat, ATextBaseWrittenInPiecesIsTheRecordWrittenWhole)
{
    QString units;
    for (int i = 0; units.size() < 3 * TextBlocks::kMaxBlock + 5; ++i)
        units += QString::fromUtf16(u"l\u00E9ne \U0001F600 %1\r\n").arg(i);
    const TextBlocks text(QList<QString> {units.left(40'001), units.mid(40'001)});
    const std::vector<Utf8InvalidSequence> kept {{3, "\xC3"}, {900, "\xE2\x82"}};
    const FileStamp stamp {FileDate(std::chrono::seconds(1'700'000'000)), 9, 8, 7};
    for (const std::optional<FileStamp>& fileStamp : {std::optional<FileStamp>(), std::optional(stamp)}) {
        QByteArray payload;
        {
            EditJournalWriter out(payload);
            out.base(5, false, "/some/file.txt", fileStamp, true); // a text, not a file, is the base
            out.text(units, kept);
            out.statusChange(fileStamp);
        }
        QByteArray pieces;
        int calls = 0;
        EXPECT_TRUE(writeTextBaseRecord(
            {5, "/some/file.txt", fileStamp, true, &text, kept}, [&](QByteArrayView piece) {
                pieces += piece;
                ++calls;
                return true;
            }));
        EXPECT_EQ(pieces, EditJournalWriter::record('B', payload));
        EXPECT_GT(calls, 3);
        // A failed write stops it there.
        calls = 0;
        EXPECT_FALSE(writeTextBaseRecord({5, "/some/file.txt", fileStamp, true, &text, kept},
            [&](QByteArrayView) { return ++calls < 2; }));
        EXPECT_EQ(calls, 2);
    }
}

TEST_F(EditJournalTest, WritesRunBelowTheEditorsPriority)
{
    // After Replace All of a large text the writer encodes the whole of it:
    // a keystroke's paint must not wait for a core behind it. Waiting for
    // the writes ends its thread (Qt's pools do): the next one is lowered
    // too.
    const int starter = getpriority(PRIO_PROCESS, 0);
    if (starter >= 19)
        GTEST_SKIP() << "already at the lowest priority";
    const auto writerNice = [] {
        std::optional<int> nice;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "EditJournal")
                nice = getpriority(PRIO_PROCESS, id_t(id.toInt()));
        }
        return nice;
    };
    EditorDocument untitled;
    for (const QString& typed : {QStringLiteral("typed"), QStringLiteral(" again")}) {
        edit(untitled, {untitled.textStorage().length(), 0}, typed);
        ASSERT_TRUE(journalOf(untitled));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<int> nice = writerNice();
                return nice && *nice > starter;
            },
            10000));
    }
    EXPECT_EQ(rebuilt(*journalOf(untitled))->text, QStringLiteral("typed again"));
}

TEST_F(EditJournalTest, AnUntitledTextIsItsOwnBaseAndAReloadNeverReachesTheDisk)
{
    EditorDocument untitled;
    edit(untitled, {0, 0}, QStringLiteral("draft"));
    edit(untitled, {5, 0}, QStringLiteral(" two"));
    const std::optional<EditJournalContents> journal = journalOf(untitled);
    ASSERT_TRUE(journal);
    EXPECT_FALSE(journal->baseIsFile);
    ASSERT_TRUE(rebuilt(*journal));
    EXPECT_EQ(rebuilt(*journal)->text, QStringLiteral("draft two"));

    // A file changed outside and reloaded into an unmodified document is
    // no unsaved text.
    ASSERT_TRUE(testsupport::writeFile(path("r.txt"), "one"));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path("r.txt")));
    ASSERT_TRUE(testsupport::writeFile(path("r.txt"), "two, longer"));
    ASSERT_TRUE(reloadDocument(*opened.document));
    opened.document->flushJournal();
    EditJournal::waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(opened.document->journal().path()));
}

TEST_F(EditJournalTest, ATornRecordEndsTheJournalAndAnotherFileIsNeverItsBase)
{
    ASSERT_TRUE(testsupport::writeFile(path("g.txt"), "base text\n"));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path("g.txt")));
    EditorDocument& document = *opened.document;
    const QString journalPath = document.journal().path();
    edit(document, {0, 0}, QStringLiteral("a"));
    journalOf(document);
    // The hash of the base file is added once taken.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            EditJournal::waitForWrites();
            return !readEditJournal(journalPath)->fileHash.isEmpty();
        },
        10000));
    for (const char* typed : {"b", "c"}) {
        edit(document, {0, 0}, QString::fromLatin1(typed));
        journalOf(document);
    }
    QFile file(journalPath);
    ASSERT_TRUE(file.resize(file.size() - 3)); // the last append cut short by a kill
    std::optional<EditJournalContents> journal = readEditJournal(journalPath);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->records.size(), 2u);
    EXPECT_TRUE(journal->damaged) << "the torn record is told";
    ASSERT_TRUE(rebuilt(*journal));
    EXPECT_EQ(rebuilt(*journal)->text, QStringLiteral("babase text\n"));

    // Another byte in place, with the same size and date: only the hash
    // tells the files apart.
    const QDateTime date = QFileInfo(path("g.txt")).lastModified();
    {
        QFile base(path("g.txt"));
        ASSERT_TRUE(base.open(QIODevice::ReadWrite));
        ASSERT_TRUE(base.write("base text!") == 10);
        base.close();
        ASSERT_TRUE(base.open(QIODevice::ReadWrite));
        ASSERT_TRUE(base.setFileTime(date, QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(rebuildFromJournalBase(*journal));
    QFile::remove(path("g.txt"));
    EXPECT_FALSE(rebuildFromJournalBase(*journal));
}

// Without the base's hash only a stamp that keeps the status-change time
// proves the file: a base record written before that time was kept (it
// ends after the byte-order mark) still reads, and proves nothing.
TEST_F(EditJournalTest, WithoutAHashOnlyTheStatusChangeTimeProvesTheBase)
{
    ASSERT_TRUE(testsupport::writeFile(path("s.txt"), "base text\n"));
    const QByteArray native = QFile::encodeName(path("s.txt"));
    QByteArray hash;
    const FileReadResult read = readHashedDocumentText(path("s.txt"), hash);
    ASSERT_TRUE(read.contents && read.stamp);
    const auto baseRecord = [&](bool withStatusChange) {
        QByteArray payload;
        {
            EditJournalWriter out(payload);
            out.base(0, true, native, read.stamp, false);
        }
        if (withStatusChange) {
            QByteArray ending;
            EditJournalWriter(ending).statusChange(read.stamp);
            payload += ending;
        }
        return QByteArray(kEditJournalMagic) + EditJournalWriter::record('B', payload);
    };
    struct Case {
        const char* name;
        bool statusChangeKept;
        bool hashKept;
        bool proved;
    };
    const Case cases[] = {
        {"the stamp with its status-change time", true, false, true},
        {"an older journal's stamp, without it", false, false, false},
        {"an older journal with its hash", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = baseRecord(c.statusChangeKept);
        if (c.hashKept) {
            QByteArray payload;
            EditJournalWriter(payload).hash(hash);
            bytes += EditJournalWriter::record('H', payload);
        }
        ASSERT_TRUE(testsupport::writeFile(path("j.journal"), bytes));
        const std::optional<EditJournalContents> journal = readEditJournal(path("j.journal"));
        ASSERT_TRUE(journal);
        EXPECT_FALSE(journal->damaged);
        EXPECT_EQ(isJournalBaseFile(*journal, read, hash), c.proved);
    }
}

TEST_F(EditJournalTest, RecordsThatDoNotFitTheTextAreRefusedWithoutOverflow)
{
    constexpr qsizetype kMax = std::numeric_limits<qsizetype>::max();
    struct Case {
        const char* name;
        qsizetype location;
        qsizetype length;
    };
    // Checksums are valid: only the numbers are absurd.
    const Case cases[] = {
        {"length that overflows location + length", 3, kMax},
        {"location at the end, any length", 10, kMax - 5},
        {"location past the end", kMax, 0},
        {"negative location", -1, 1},
        {"negative length", 2, -3},
        {"one past the end", 6, 7},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.name);
        const QString journalPath = path("bad.journal");
        QByteArray bytes = EditJournalWriter::header();
        const auto add = [&bytes](char kind, const auto& fill) {
            QByteArray payload;
            {
                EditJournalWriter out(payload);
                fill(out);
            }
            bytes += EditJournalWriter::record(kind, payload);
        };
        add('O', [](EditJournalWriter& out) { out.origin(QStringLiteral("/owner"), {}); });
        add('B', [](EditJournalWriter& out) {
            out.base(0, false, {}, std::nullopt, false);
            // Kept bytes at a letter and out of the text are dropped too.
            out.text(QStringLiteral("0123\uFFFD56789"), {{4, "\xC0"}, {2, "\xC1"}, {kMax, "\xC2"}});
        });
        add('E', [](EditJournalWriter& out) { out.edit(1, 0, 0, QStringLiteral("ok")); });
        add('E',
            [&bad](EditJournalWriter& out) { out.edit(2, bad.location, bad.length, QStringLiteral("x")); });
        add('E', [](EditJournalWriter& out) { out.edit(3, 0, 0, QStringLiteral("never")); });
        add('K', [](EditJournalWriter& out) { out.kept(4, kMax, "\xC3"); });
        ASSERT_TRUE(testsupport::writeFile(journalPath, bytes));

        const std::optional<EditJournalContents> journal = readEditJournal(journalPath);
        ASSERT_TRUE(journal);
        EXPECT_EQ(journal->owner, QStringLiteral("/owner"));
        ASSERT_EQ(journal->kept.size(), 1u);
        EXPECT_EQ(journal->kept.front().position, 4);
        JournalText text {TextBlocks(journal->text), journal->kept};
        EXPECT_FALSE(applyEditJournal(text, *journal, journal->baseSequence));
        EXPECT_EQ(text.text, QStringLiteral("ok0123\uFFFD56789")) << "as far as it fitted";
        ASSERT_EQ(text.kept.size(), 1u);
        EXPECT_EQ(text.kept.front().position, 6);
    }
    // A kept record past the end is refused as well.
    EditJournalContents kept;
    kept.records.push_back({EditJournalRecord::Kind::kept, 1, kMax, 0, {}, "\xC0"});
    JournalText text {TextBlocks(QStringLiteral("abc")), {}};
    EXPECT_FALSE(applyEditJournal(text, kept, 0));
    EXPECT_TRUE(text.kept.empty());
}

TEST_F(EditJournalTest, AFailingWriteIsToldOnceRetriedAndLosesNothing)
{
    ASSERT_TRUE(testsupport::writeFile(path("h.txt"), "the file\n"));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path("h.txt")));
    EditorDocument& document = *opened.document;
    EditJournalMonitor& monitor = EditJournalMonitor::instance();
    int told = 0;
    QObject::connect(&monitor, &EditJournalMonitor::protectionChanged, &monitor, [&told] { ++told; });
    const auto settle = [&] {
        document.flushJournal();
        EditJournal::waitForWrites();
        QCoreApplication::processEvents(); // the writer's reports
    };

    // The disk fills while typing: the first write fails, and so does
    // every retry while the disk stays full.
    EditJournal::setWriteFailureForTesting(ENOSPC);
    edit(document, {0, 0}, QStringLiteral("a"));
    settle();
    EXPECT_TRUE(document.journal().isFailing());
    EXPECT_TRUE(monitor.isUnprotected());
    EXPECT_TRUE(monitor.problem().contains(EditJournal::journalFolder())) << monitor.problem().toStdString();
    EXPECT_TRUE(monitor.problem().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    for (const char* typed : {"b", "c"}) {
        edit(document, {0, 0}, QString::fromLatin1(typed));
        settle();
    }
    // A retry while the disk is still full fails again, untold.
    QTest::qWait(int(EditJournal::kRetryDelay.count()) * 2);
    settle();
    EXPECT_TRUE(document.journal().isFailing());
    EXPECT_EQ(told, 1) << "told once, not at every write";

    // Space again: the retry writes what the failed writes missed, here
    // the journal's first records, still on the file as read.
    EditJournal::setWriteFailureForTesting(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return !document.journal().isFailing();
        },
        20000));
    EXPECT_FALSE(monitor.isUnprotected());
    EXPECT_EQ(told, 2);
    edit(document, {0, 0}, QStringLiteral("d"));
    const std::optional<EditJournalContents> journal = journalOf(document);
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->baseIsFile);
    ASSERT_TRUE(rebuilt(*journal));
    EXPECT_EQ(rebuilt(*journal)->text, QStringLiteral("dcbathe file\n"));
    EXPECT_EQ(readEditJournalOrigin(document.journal().path())->nativePath, QFile::encodeName(path("h.txt")));
    QObject::disconnect(&monitor, &EditJournalMonitor::protectionChanged, &monitor, nullptr);
}

// Writes queued behind one the full disk tore are skipped; their records
// come back with the failed one's, and the retry appends them all in the
// order they were typed, after the last whole record.
TEST_F(EditJournalTest, WritesQueuedBehindAFailedOneAreAppendedInOrderByItsRetry)
{
    ASSERT_TRUE(testsupport::writeFile(path("q.txt"), "the file\n"));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(path("q.txt")));
    EditorDocument& document = *opened.document;
    const EditJournal& journal = document.journal();
    edit(document, {0, 0}, QStringLiteral("a"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<EditJournalContents> contents = journalOf(document);
            QCoreApplication::processEvents();
            return journal.durableSequence() == 1 && contents && !contents->fileHash.isEmpty();
        },
        testsupport::kBackgroundWorkWait));

    // No file may grow more than 20 bytes past the journal: the first of
    // the writes queued next is torn, the others wait behind it.
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    });
    rlimit full = old;
    full.rlim_cur = rlim_t(QFileInfo(journal.path()).size() + 20);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    for (const QChar key : QStringLiteral("bcdef")) {
        edit(document, {0, 0}, QString(key));
        document.flushJournal(); // a write of its own, not waited for
    }
    EditJournal::waitForWrites();
    ASSERT_TRUE(QTest::qWaitFor([&] { return journal.isFailing(); }, testsupport::kBackgroundWorkWait));
    edit(document, {0, 0}, QStringLiteral("g"));
    document.flushJournal();

    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            document.flushJournal();
            EditJournal::waitForWrites();
            QCoreApplication::processEvents();
            return !journal.isFailing();
        },
        testsupport::kBackgroundWorkWait));
    const std::optional<EditJournalContents> contents = journalOf(document);
    ASSERT_TRUE(contents);
    EXPECT_FALSE(contents->damaged);
    EXPECT_TRUE(contents->baseIsFile) << "appended to, not written anew";
    ASSERT_EQ(contents->records.size(), 7u);
    ASSERT_TRUE(rebuilt(*contents));
    EXPECT_EQ(rebuilt(*contents)->text, QStringLiteral("gfedcbathe file\n"));
}

// --- Killed while typing ---------------------------------------------------

constexpr char kChildFileVariable[] = "TOLLVERA_JOURNAL_CHILD_FILE";
constexpr char kChildStateVariable[] = "TOLLVERA_JOURNAL_CHILD_STATE";
constexpr char kChildSavesVariable[] = "TOLLVERA_JOURNAL_CHILD_SAVES";
// What the writer may put on disk between a keystroke typed during a save
// and its witness: the records typed meanwhile and the saves' records, a
// few bytes each; never the whole text again, which would hold up every
// later keystroke for as long as it takes to write.
constexpr quint64 kMostBytesBeforeAWitness = 1 << 20;
// A child is killed at a random keystroke up to this many after the moment
// it waits for (a few seconds of typing on an idle machine).
constexpr quint32 kMostKeysBeforeAKill = 3000;
// The typed text: its n-th character is kTyped[n % size], inserted at the
// document's middle, one after the other without a pause.
const QString kTyped = QStringLiteral("The quick brown fox jumps over the lazy dog. ");

QString typedText(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += kTyped[i % kTyped.size()];
    return text;
}

// Starts the child entry `filter` of this program with `variables` set.
// Killed children cannot tidy up: their private folders go in `temporary`
// (made here), which goes with the test's own.
std::unique_ptr<QProcess> startChild(
    const QString& temporary, const QString& filter, const QList<std::pair<const char*, QString>>& variables)
{
    QDir().mkpath(temporary);
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(testsupport::kChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), value);
    process->setProcessEnvironment(environment);
    testsupport::endWithParent(*process);
    process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    return process;
}

// The child, on its first launch (an empty state folder): opens the file
// and types into it until it is killed. It says on its standard output how
// many characters it has typed ("t N") and, whenever the journal reports a
// write done, how many of them are on disk ("d N"): the parent counts these
// events rather than trusting a clock on a loaded machine.
//
// How long a keystroke may stay off disk is bounded the same way: a witness
// timer armed after the N-th keystroke fires after the journal's own flush
// timer for that keystroke's record would have (kFlushDelay, which Qt may
// stretch by 5%), however slow the machine, since Qt runs expired timers in
// the order they expire. By then the record must be with the writer: once
// the writes queued are done, the journal must report N on disk ("w N D"),
// with the bytes the writer wrote since the keystroke ("B").
//
// Told to save, it saves the text again whenever no save is in flight, and
// types on while each is written.
TEST(EditJournalKillChild, TypesUntilKilled)
{
    const QByteArray file = qgetenv(kChildFileVariable);
    ASSERT_FALSE(file.isEmpty()) << "started by EditJournalKill with the file to type into";
    qputenv("XDG_STATE_HOME", qgetenv(kChildStateVariable));
    const bool saves = !qgetenv(kChildSavesVariable).isEmpty();
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(QString::fromLocal8Bit(file)));
    ASSERT_TRUE(opened.document);
    EditorDocument& document = *opened.document;
    const qsizetype middle = document.textStorage().length() / 2;
    std::printf("ready\n");
    std::fflush(stdout);
    quint64 durable = 0;
    QTimer witness;
    witness.setSingleShot(true);
    witness.setTimerType(Qt::PreciseTimer);
    witness.setInterval(EditJournal::kFlushDelay * 11 / 10);
    int witnessedKey = 0;
    quint64 writtenAtKey = 0;
    QObject::connect(&witness, &QTimer::timeout, [&] {
        EditJournal::waitForWrites(); // only what the journal queued itself
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents(); // the writer's reports
        std::printf("w %d %llu %llu\n", witnessedKey,
            static_cast<unsigned long long>(document.journal().durableSequence()),
            static_cast<unsigned long long>(EditJournal::writtenBytes() - writtenAtKey));
    });
    for (int typed = 0;; ++typed) {
        edit(document, {middle + typed, 0}, QString(kTyped[typed % kTyped.size()]));
        // One edit is one record: the durable number counts characters.
        std::printf("t %d\n", typed + 1);
        if (saves && !document.hasSaveInFlight()) {
            QString refusal;
            ASSERT_TRUE(startSaveDocument(opened.document, {}, &refusal)) << refusal.toStdString();
            std::printf("s\n");
        }
        if (!witness.isActive()) {
            witnessedKey = typed + 1;
            writtenAtKey = EditJournal::writtenBytes();
            witness.start();
        }
        QCoreApplication::processEvents();
        if (document.journal().durableSequence() != durable) {
            durable = document.journal().durableSequence();
            std::printf("d %llu\n", static_cast<unsigned long long>(durable));
        }
        std::fflush(stdout);
    }
}

// The child of the full disk: types one key onto the file (the journal's
// first records and its hash go to disk), fills the disk by letting no file
// grow more than 20 bytes past the journal (one key's record takes 39, so
// its write is torn), types on while the writes and their retries fail,
// then frees just the room of the records they missed. Once the journal
// says the edits are protected again, it says "protected N" with the keys
// typed and waits to be killed.
TEST(EditJournalKillChild, TypesOntoAFullDiskUntilItIsFreed)
{
    const QByteArray file = qgetenv(kChildFileVariable);
    ASSERT_FALSE(file.isEmpty()) << "started by EditJournalKill with the file to type into";
    qputenv("XDG_STATE_HOME", qgetenv(kChildStateVariable));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(QString::fromLocal8Bit(file)));
    ASSERT_TRUE(opened.document);
    EditorDocument& document = *opened.document;
    const EditJournal& journal = document.journal();
    const EditJournalMonitor& monitor = EditJournalMonitor::instance();
    int told = 0;
    QObject::connect(&monitor, &EditJournalMonitor::protectionChanged, [&told] { ++told; });
    const qsizetype middle = document.textStorage().length() / 2;
    int typed = 0;
    qint64 missed = 0; // the bytes of the records the full disk refused
    const auto type = [&] {
        const QString key(kTyped[typed % kTyped.size()]);
        edit(document, {middle + typed, 0}, key);
        ++typed;
        QByteArray payload;
        EditJournalWriter(payload).edit(quint64(typed), middle + typed - 1, 0, key);
        return EditJournalWriter::record('E', payload).size();
    };
    const auto settle = [&] {
        document.flushJournal();
        EditJournal::waitForWrites();
        QCoreApplication::processEvents(); // the writer's reports
    };
    const auto setFileSizeLimit = [](qint64 bytes) {
        rlimit limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = rlim_t(bytes);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    };
    std::signal(SIGXFSZ, SIG_IGN); // past the limit a write fails with EFBIG

    type();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            const std::optional<EditJournalContents> contents = readEditJournal(journal.path());
            return journal.durableSequence() == 1 && contents && !contents->fileHash.isEmpty();
        },
        testsupport::kBackgroundWorkWait));
    const qint64 before = QFileInfo(journal.path()).size();

    setFileSizeLimit(before + 20);
    for (int i = 0; i < 8; ++i) {
        missed += type();
        settle();
    }
    ASSERT_TRUE(journal.isFailing());
    ASSERT_TRUE(monitor.isUnprotected());
    // Retries while the disk stays full fail too: each writes the 20 bytes
    // there is room for and is cut back to its last whole record (were it
    // not, no retry would find room). Nothing is lost; keys go on.
    const quint64 writtenWhenFull = EditJournal::writtenBytes();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return EditJournal::writtenBytes() >= writtenWhenFull + 2 * 20;
        },
        testsupport::kBackgroundWorkWait));
    for (int i = 0; i < 3; ++i)
        missed += type();
    settle();
    EXPECT_TRUE(monitor.isUnprotected());
    EXPECT_EQ(told, 1) << "told once";

    // Room again for what was missed, and not a byte more.
    setFileSizeLimit(before + missed);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return !monitor.isUnprotected();
        },
        testsupport::kBackgroundWorkWait))
        << "still unprotected with room for the " << missed << " bytes it missed";
    EXPECT_EQ(told, 2) << "told once more: protected again";
    EXPECT_FALSE(journal.isFailing());
    EXPECT_EQ(journal.durableSequence(), quint64(typed));
    EXPECT_EQ(QFileInfo(journal.path()).size(), before + missed);
    std::printf("protected %d\n", typed);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// Keeps one core busy until it is killed.
TEST(EditJournalKillChild, KeepsACoreBusy)
{
    volatile quint64 spin = 0;
    for (;;)
        spin = spin + 1;
}

// Children typing into a large file on a busy machine, each killed at a
// random moment; with `saving`, each saves its own copy again and again
// while it types.
void killWhileTyping(bool saving)
{
    // 4 MB keeps the run short; TOLLVERA_JOURNAL_KILL_MB chooses another
    // size (100 MB for the case of a large file).
    const int megabytes = qEnvironmentVariableIntValue("TOLLVERA_JOURNAL_KILL_MB") > 0
        ? qEnvironmentVariableIntValue("TOLLVERA_JOURNAL_KILL_MB")
        : 4;
    QTemporaryDir folder;
    const QString document = folder.filePath(QStringLiteral("large.txt"));
    {
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray line = "a line of a large unsaved document, with caf\xC3\xA9 in it\n";
        QByteArray block;
        while (block.size() < (1 << 20))
            block += line;
        for (int i = 0; i < megabytes; ++i)
            ASSERT_EQ(file.write(block), block.size());
    }
    const QString baseText = QString::fromUtf8(testsupport::readFile(document));
    const auto fileOfChild = [&](int i) {
        if (!saving)
            return document;
        const QString copy = folder.filePath(QStringLiteral("large-%1.txt").arg(i));
        EXPECT_TRUE(QFile::copy(document, copy));
        return copy;
    };
    const qsizetype middle = baseText.size() / 2;

    const QString childTemporary = folder.filePath(QStringLiteral("tmp"));
    const auto start = [&](const QString& filter, const QList<std::pair<const char*, QString>>& variables) {
        return startChild(childTemporary, filter, variables);
    };
    // Every core kept busy, as during a build.
    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < std::max(2, QThread::idealThreadCount()); ++i)
        busy.push_back(start(QStringLiteral("EditJournalKillChild.KeepsACoreBusy"), {}));
    const auto stopBusy = qScopeGuard([&busy] {
        for (const auto& process : busy) {
            ::kill(pid_t(process->processId()), SIGKILL);
            process->waitForFinished(5000);
        }
    });

    struct Child {
        QString state;
        std::unique_ptr<QProcess> process;
        QElapsedTimer clock; // from the file shown; only to end a child that hangs
        // Killed this many keystrokes after it is armed: at once for half of
        // them, for the other half once a first write and witness are
        // reported (and, saving, once a second save began).
        int killAfter = 0;
        bool waitsForDisk = false;
        std::optional<int> armedAt; // the keystrokes typed when armed
        bool ready = false;
        bool killed = false;
        int typed = 0;
        quint64 durable = 0;
        int witnesses = 0;
        QStringList late; // keystrokes not on disk when their witness fired
        QByteArray buffered;
        QString file;
        int saves = 0;
    };
    constexpr int kChildren = 4;
    QRandomGenerator random(20261216);
    std::vector<Child> children(kChildren);
    for (int i = 0; i < kChildren; ++i) {
        Child& child = children[size_t(i)];
        child.state = folder.filePath(QStringLiteral("state-%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(child.state));
        // Moments are counted in keystrokes, never in time: on a busy disk
        // a save or a write takes any time, and the keys go on meanwhile.
        child.killAfter = int(random.bounded(kMostKeysBeforeAKill));
        // Half of them live until something is on disk, so that the run
        // never passes on kills that came before any promise.
        child.waitsForDisk = i % 2 == 1;
        child.file = fileOfChild(i);
        QList<std::pair<const char*, QString>> variables {
            {kChildFileVariable, child.file}, {kChildStateVariable, child.state}};
        if (saving)
            variables.append({kChildSavesVariable, QStringLiteral("1")});
        child.process = start(QStringLiteral("EditJournalKillChild.TypesUntilKilled"), variables);
    }
    const auto readLines = [](Child& child) {
        child.buffered += child.process->readAllStandardOutput();
        qsizetype start = 0;
        for (qsizetype end; (end = child.buffered.indexOf('\n', start)) >= 0; start = end + 1) {
            const QByteArray line = child.buffered.sliced(start, end - start).trimmed();
            if (line == "ready") {
                child.ready = true;
                child.clock.start();
            } else if (line.startsWith("t ")) {
                child.typed = line.mid(2).toInt();
            } else if (line.startsWith("d ")) {
                child.durable = line.mid(2).toULongLong();
            } else if (line == "s") {
                ++child.saves;
            } else if (line.startsWith("w ")) {
                const QList<QByteArray> numbers = line.mid(2).split(' ');
                ++child.witnesses;
                if (numbers.size() != 3 || numbers[1].toULongLong() < numbers[0].toULongLong()
                    || numbers[2].toULongLong() > kMostBytesBeforeAWitness)
                    child.late.append(QString::fromLatin1(line));
            }
        }
        child.buffered.remove(0, start);
    };
    for (;;) {
        bool running = false;
        for (Child& child : children) {
            if (child.killed)
                continue;
            running = true;
            child.process->waitForReadyRead(5);
            readLines(child);
            ASSERT_NE(child.process->state(), QProcess::NotRunning) << "a child ended by itself";
            if (!child.ready)
                continue;
            // A child whose journal never reports a write (or that never
            // saves twice) is killed all the same once it hangs, and fails
            // below.
            const bool waiting = child.waitsForDisk
                && (child.durable == 0 || child.witnesses == 0 || (saving && child.saves < 2))
                && child.clock.elapsed() < testsupport::kBackgroundWorkWait;
            if (!waiting && !child.armedAt)
                child.armedAt = child.typed;
            if (!child.armedAt || child.typed < *child.armedAt + child.killAfter)
                continue;
            ::kill(pid_t(child.process->processId()), SIGKILL);
            child.process->waitForFinished(10000);
            readLines(child); // all it said before it died
            child.killed = true;
        }
        if (!running)
            break;
    }

    for (const Child& child : children) {
        SCOPED_TRACE(QStringLiteral("killed %1 keys after it was armed, %2 typed, %3 on disk, %4 saves")
                         .arg(child.killAfter)
                         .arg(child.typed)
                         .arg(child.durable)
                         .arg(child.saves)
                         .toStdString());
        EXPECT_TRUE(child.late.isEmpty()) << child.late.join(QStringLiteral(", ")).toStdString();
        const QDir journals(QDir(child.state).filePath(QStringLiteral("TollveraCode/journals")));
        const QStringList names = journals.entryList({QStringLiteral("*.journal")}, QDir::Files);
        if (names.isEmpty()) {
            EXPECT_EQ(child.durable, 0u) << "a write reported done left no journal";
            continue;
        }
        ASSERT_EQ(names.size(), 1);
        const QString journalPath = journals.filePath(names[0]);
        // What the launch reads first to place it: its file, on its own.
        const std::optional<EditJournalOrigin> origin = readEditJournalOrigin(journalPath);
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->nativePath, QFile::encodeName(child.file));
        const std::optional<EditJournalContents> journal = readEditJournal(journalPath);
        if (!journal) {
            EXPECT_EQ(child.durable, 0u) << "a write reported done is not readable";
            continue;
        }
        const std::optional<JournalText> text = rebuilt(*journal);
        ASSERT_TRUE(text);
        const qsizetype kept = text->text.size() - baseText.size();
        EXPECT_GE(kept, qsizetype(child.durable));
        EXPECT_LE(kept, child.typed + 1); // the one being typed as the kill came
        const QString rebuilt = text->text.toString();
        EXPECT_TRUE(rebuilt.startsWith(QStringView(baseText).left(middle)));
        EXPECT_EQ(QStringView(rebuilt).mid(middle, kept), typedText(int(kept)));
        EXPECT_TRUE(QStringView(rebuilt).mid(middle + kept) == QStringView(baseText).mid(middle));
    }
    EXPECT_TRUE(std::any_of(children.begin(), children.end(),
        [](const Child& child) { return child.durable > 0 && child.witnesses > 0; }));
    if (saving) {
        EXPECT_TRUE(std::any_of(
            children.begin(), children.end(), [](const Child& child) { return child.saves > 1; }));
    }
}

// A 3 MB file on a full disk: once the disk has room for the records the
// journal missed (the whole text would take twice the file), the journal
// writes them and says so, and a kill then brings back every key.
TEST(EditJournalKill, AJournalComesBackWhenTheDiskHasRoomForWhatItMissed)
{
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "its child is this program, sanitized: it ends with the sanitizer's reports";
    QTemporaryDir folder;
    const QString document = folder.filePath(QStringLiteral("large.txt"));
    {
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray line = "a line of a large unsaved document\n";
        for (qsizetype size = 0; size < 3 * (1 << 20); size += line.size())
            ASSERT_EQ(file.write(line), line.size());
    }
    const QString baseText = QString::fromUtf8(testsupport::readFile(document));
    const QString state = folder.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkpath(state));
    std::unique_ptr<QProcess> child = startChild(folder.filePath(QStringLiteral("tmp")),
        QStringLiteral("EditJournalKillChild.TypesOntoAFullDiskUntilItIsFreed"),
        {{kChildFileVariable, document}, {kChildStateVariable, state}});
    QByteArray said;
    std::optional<int> typed;
    while (!typed) {
        if (!child->waitForReadyRead(1000) && child->state() == QProcess::NotRunning)
            break;
        said += child->readAllStandardOutput();
        for (const QByteArray& line : said.split('\n')) {
            if (line.startsWith("protected ") && said.endsWith('\n'))
                typed = line.mid(10).toInt();
        }
    }
    ASSERT_TRUE(typed) << "the child ended first:\n" << said.toStdString();
    ::kill(pid_t(child->processId()), SIGKILL);
    child->waitForFinished(30000);

    const QDir journals(QDir(state).filePath(QStringLiteral("TollveraCode/journals")));
    const QStringList names = journals.entryList({QStringLiteral("*.journal")}, QDir::Files);
    ASSERT_EQ(names.size(), 1) << names.join(QStringLiteral(", ")).toStdString();
    const std::optional<EditJournalContents> journal = readEditJournal(journals.filePath(names[0]));
    ASSERT_TRUE(journal);
    EXPECT_FALSE(journal->damaged);
    const std::optional<JournalText> text = rebuilt(*journal);
    ASSERT_TRUE(text);
    const qsizetype middle = baseText.size() / 2;
    const QString restored = text->text.toString();
    EXPECT_EQ(QStringView(restored).mid(middle, *typed + 1), typedText(*typed) + baseText[middle])
        << "every key, where it was typed";
    EXPECT_TRUE(restored == baseText.left(middle) + typedText(*typed) + baseText.mid(middle))
        << restored.size() << " units for " << baseText.size() << " + " << *typed;
}

TEST(EditJournalKill, EverythingTheJournalReportedOnDiskComesBackAfterAKillWhileTyping)
{
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "its children are this program, sanitized: each ends with the sanitizer's reports";
    killWhileTyping(false);
}

// Typing goes on while the text is saved again and again: each key is on
// disk as soon as anywhere else, behind no write of the whole text.
TEST(EditJournalKill, KeysTypedWhileALargeTextIsSavedAreOnDiskWithinTheFlushDelay)
{
    if (testsupport::kThreadSanitizer)
        GTEST_SKIP() << "its children are this program, sanitized: each ends with the sanitizer's reports";
    killWhileTyping(true);
}

} // namespace
