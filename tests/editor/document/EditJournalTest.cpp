// The edit journal of a document's unsaved text on a real file system: it
// rebuilds the text (kept invalid bytes and lone surrogates included), ends
// at a torn record, never applies to another file, goes once the text is
// saved, and a process killed at random moments while typing into a large
// document loses nothing typed more than a second before the kill.
#include "editor/document/EditJournal.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournalReplay.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>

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
    document.textStorage().replace(range, text);
    document.undoHistory().recordSnapshot(snapshot, true, false);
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
    std::optional<JournalText> text = rebuildFromJournalBase(journal);
    if (text && !applyEditJournal(*text, journal, journal.baseSequence))
        return std::nullopt;
    return text;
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

// --- Killed while typing ---------------------------------------------------

constexpr char kChildFileVariable[] = "TOLLVERA_JOURNAL_CHILD_FILE";
constexpr char kChildStateVariable[] = "TOLLVERA_JOURNAL_CHILD_STATE";
// The typed text: its n-th character is kTyped[n % size], inserted at the
// document's middle, one every few milliseconds.
const QString kTyped = QStringLiteral("The quick brown fox jumps over the lazy dog. ");

QString typedText(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += kTyped[i % kTyped.size()];
    return text;
}

// The child: types into the document until it is killed, saying on its
// standard output how many characters it has typed.
TEST(EditJournalKillChild, TypesUntilKilled)
{
    const QByteArray file = qgetenv(kChildFileVariable);
    if (file.isEmpty())
        GTEST_SKIP() << "run by EditJournalKill only";
    qputenv("XDG_STATE_HOME", qgetenv(kChildStateVariable));
    DocumentOpenResult opened = openDocument(QUrl::fromLocalFile(QString::fromLocal8Bit(file)));
    ASSERT_TRUE(opened.document);
    EditorDocument& document = *opened.document;
    const qsizetype middle = document.textStorage().text().toString().size() / 2;
    std::printf("ready\n");
    std::fflush(stdout);
    for (int typed = 0;; ++typed) {
        edit(document, {middle + typed, 0}, QString(kTyped[typed % kTyped.size()]));
        std::printf("%d\n", typed + 1);
        std::fflush(stdout);
        QTest::qWait(8);
    }
}

TEST(EditJournalKill, EverythingTypedMoreThanASecondBeforeAKillComesBack)
{
    // 4 MB here keeps the fifty trials short; the benchmark measures the
    // same path on 100 MB (TOLLVERA_JOURNAL_KILL_MB chooses another size).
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
    const QByteArray base = testsupport::readFile(document);
    const QString baseText = QString::fromUtf8(base);
    const qsizetype middle = baseText.size() / 2;

    constexpr int kTrials = 50;
    constexpr int kAtOnce = 10;
    QRandomGenerator random(20261215);
    int trial = 0;
    while (trial < kTrials) {
        struct Child {
            QString state;
            std::unique_ptr<QProcess> process;
            QElapsedTimer clock;
            std::vector<std::pair<qint64, int>> counts; // arrival time, characters typed
            qint64 killAt = 0;
            qint64 killedAt = -1;
            bool ready = false;
            QByteArray buffered;
        };
        std::vector<Child> children(kAtOnce);
        for (int i = 0; i < kAtOnce; ++i) {
            Child& child = children[size_t(i)];
            child.state = folder.filePath(QStringLiteral("state-%1").arg(trial + i));
            ASSERT_TRUE(QDir().mkpath(child.state));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kChildFileVariable), document);
            environment.insert(QString::fromLatin1(kChildStateVariable), child.state);
            child.process = std::make_unique<QProcess>();
            child.process->setProcessEnvironment(environment);
            child.process->setProcessChannelMode(QProcess::SeparateChannels);
            child.process->start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EditJournalKillChild.TypesUntilKilled")});
            child.killAt = 200 + qint64(random.bounded(1800));
        }
        const auto readLines = [](Child& child) {
            child.buffered += child.process->readAllStandardOutput();
            qsizetype end;
            while ((end = child.buffered.indexOf('\n')) >= 0) {
                const QByteArray line = child.buffered.left(end).trimmed();
                child.buffered.remove(0, end + 1);
                if (line == "ready") {
                    child.ready = true;
                    child.clock.start();
                } else if (child.ready) {
                    child.counts.emplace_back(child.clock.elapsed(), line.toInt());
                }
            }
        };
        QElapsedTimer overall;
        overall.start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            bool running = false;
            for (Child& child : children) {
                if (child.killedAt >= 0)
                    continue;
                readLines(child);
                if (child.ready && child.clock.elapsed() >= child.killAt) {
                    readLines(child);
                    child.killedAt = child.clock.elapsed();
                    ::kill(pid_t(child.process->processId()), SIGKILL);
                    child.process->waitForFinished(5000);
                    readLines(child); // what it said before dying, arriving late
                    continue;
                }
                running = true;
            }
            if (!running)
                break;
            ASSERT_LT(overall.elapsed(), 60000) << "a child never became ready";
            QThread::msleep(2);
        }
        for (Child& child : children) {
            SCOPED_TRACE(QStringLiteral("trial %1, killed %2 ms after typing began")
                             .arg(trial)
                             .arg(child.killedAt)
                             .toStdString());
            int typedBefore = 0; // typed more than a second before the kill
            int typedAtAll = 0;
            for (const auto& [time, count] : child.counts) {
                if (time <= child.killedAt - 1000)
                    typedBefore = count;
                typedAtAll = count;
            }
            const QDir journals(QDir(child.state).filePath(QStringLiteral("TollveraCode/journals")));
            const QStringList names = journals.entryList({QStringLiteral("*.journal")}, QDir::Files);
            if (typedBefore == 0)
                continue; // killed before anything was promised
            ASSERT_EQ(names.size(), 1);
            const std::optional<EditJournalContents> journal = readEditJournal(journals.filePath(names[0]));
            ASSERT_TRUE(journal);
            const std::optional<JournalText> text = rebuilt(*journal);
            ASSERT_TRUE(text);
            const qsizetype kept = text->text.size() - baseText.size();
            EXPECT_GE(kept, typedBefore);
            EXPECT_LE(kept, typedAtAll + 1); // the one being typed as the kill came
            EXPECT_TRUE(text->text.startsWith(QStringView(baseText).left(middle)));
            EXPECT_EQ(QStringView(text->text).mid(middle, kept), typedText(int(kept)));
            EXPECT_TRUE(QStringView(text->text).mid(middle + kept) == QStringView(baseText).mid(middle));
        }
        trial += kAtOnce;
    }
}

} // namespace
