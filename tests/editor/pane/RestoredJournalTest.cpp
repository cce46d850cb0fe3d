// Restoring a tab from its edit journal after a kill: the typed edits come
// back only onto the bytes they were made to; over a file changed outside,
// the tab shows the file as it is and the journal is set aside with a
// message saying where. A damaged journal gives back what came before the
// damage, and says so.
#include "EditorPaneFixture.h"

#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournal.h"
#include "editor/document/EditJournalFormat.h"
#include "editor/document/EditJournalReplay.h"
#include "text/ProjectEditorSession.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>

namespace
{

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// What a killed editor left: the tab as the window state stored it (the
// whole text in it), and its journal on disk with its base's hash.
struct Killed {
    ProjectSessionTab stored;
    QString journalPath;
    QByteArray journalBytes;
};

class RestoredJournalTest : public EditorPaneTest
{
protected:
    void SetUp() override
    {
        EditorPaneTest::SetUp();
        // Documents that go without a quit leave their journals, as a kill
        // does.
        EditorDocument::keepJournalsOnExit(true);
    }
    void TearDown() override { EditorDocument::keepJournalsOnExit(false); }

    Killed typeAndKill(const QString& path, const QStringList& typed)
    {
        Killed killed;
        auto pane = makePane();
        pane->openFile(urlOf(path));
        pane->textView()->setSelectedRange({0, 0});
        for (const QString& text : typed)
            pane->textView()->insertText(text);
        EditorDocument& document = pane->activeDocument();
        killed.journalPath = document.journal().path();
        const bool hashed = QTest::qWaitFor(
            [&] {
                document.flushJournal();
                EditJournal::waitForWrites();
                const std::optional<EditJournalContents> journal = readEditJournal(killed.journalPath);
                return journal && !journal->fileHash.isEmpty();
            },
            20000);
        EXPECT_TRUE(hashed) << "the journal took its base's hash";
        const ProjectEditorSession session = pane->session().editorSession();
        EXPECT_EQ(session.tabs.size(), 1u);
        if (!session.tabs.empty())
            killed.stored = session.tabs.front();
        pane.reset();
        delegate.editors.clear();
        EditJournal::waitForWrites();
        killed.journalBytes = testsupport::readFile(killed.journalPath);
        return killed;
    }

    // Restores `stored` into a new pane and waits until its file is read
    // and its base's hash checked; the pane's status messages since.
    std::unique_ptr<CodeEditorView> restore(const ProjectSessionTab& stored)
    {
        delegate.statuses.clear();
        delegate.notices.clear();
        auto pane = makePane();
        pane->session().restoreEditorSession(0, {stored});
        const bool settled = QTest::qWaitFor(
            [&] {
                const EditorDocument& document = pane->activeDocument();
                return !document.isLoading() && !document.isBaseUnverified();
            },
            30000);
        EXPECT_TRUE(settled);
        QTest::qWait(1); // the messages said on the next turn
        return pane;
    }

    QString statuses() const { return delegate.statuses.join(QLatin1Char('\n')); }
    QString notices() const { return delegate.notices.join(QLatin1Char('\n')); }

    // The journals set aside, by name.
    static QStringList setAside()
    {
        return QDir(unappliedJournalFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
    }
};

QByteArray fileOf(qsizetype size)
{
    QByteArray bytes = "alpha\n";
    while (bytes.size() < size)
        bytes += "a line of the file, caf\xC3\xA9\n";
    return bytes;
}

void setModificationTime(const QString& path, const QDateTime& date)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
}

struct OutsideChange {
    const char* name;
    std::function<QByteArray(const QByteArray&)> change {}; // the new bytes; none: unchanged
    bool keepsSizeAndDate = false;
    bool deletes = false;
    // The kill came before the base's hash reached the journal, and the
    // file was written over in place (same inode).
    bool beforeTheHash = false;
    // The new bytes were written to another file and renamed over it (a new
    // inode), as mv does.
    bool renamesOver = false;
    // The file is unchanged, but the hash the journal holds is another's:
    // its stamp proves it the base and its hash, taken later, does not, as
    // on a file system whose status-change times prove nothing.
    bool otherHashRecorded = false;
};

// A journal's bytes as records (after its header).
QList<QByteArray> recordsOf(const QByteArray& journal);
// The journal without its base's hash record, as a kill before the hash
// was taken leaves it.
QByteArray withoutHashRecord(const QByteArray& journal);
// The journal with its base's hash record replaced by the hash of other
// bytes.
QByteArray withOtherHashRecord(const QByteArray& journal);

void rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(bytes), bytes.size());
    ASSERT_TRUE(file.resize(bytes.size()));
}

const OutsideChange kOutsideChanges[] = {
    {"a line inserted at the top", [](const QByteArray& b) { return "//INSERTED LINE\n" + b; }},
    {"bytes deleted in the middle",
        [](const QByteArray& b) { return b.left(b.size() / 2) + b.mid(b.size() / 2 + 9); }},
    {"text appended at the end", [](const QByteArray& b) { return b + "appended\n"; }},
    {"the same size and date, other bytes", [](const QByteArray& b) { return "ALPHA" + b.mid(5); }, true},
    {"the file deleted", nullptr, false, true},
    {"no hash record yet, same size, same date, bytes rewritten in place",
        [](const QByteArray& b) { return "ALPHA" + b.mid(5); }, true, false, true},
    {"the same size and date, other bytes renamed over it",
        [](const QByteArray& b) { return "ALPHA" + b.mid(5); }, true, false, false, true},
};

// Makes `outside` to the file at `path` (`base` and `date` as the killed
// editor knew them) and gives the bytes it holds now. A rewrite that keeps
// the size and date differs from the base in its status-change time alone,
// which the kernel sets to the clock's coarse tick: it is set again until
// the tick has moved on.
void changeOutside(const OutsideChange& outside, const QString& path, const QByteArray& base,
    const QDateTime& date, Killed& killed, QByteArray& now)
{
    const std::optional<FileStamp> before = fileStamp(path);
    ASSERT_TRUE(before);
    if (outside.beforeTheHash || outside.otherHashRecorded) {
        killed.journalBytes = outside.beforeTheHash ? withoutHashRecord(killed.journalBytes)
                                                    : withOtherHashRecord(killed.journalBytes);
        ASSERT_TRUE(testsupport::writeFile(killed.journalPath, killed.journalBytes));
    }
    if (outside.deletes) {
        ASSERT_TRUE(QFile::remove(path));
        return;
    }
    now = outside.change ? outside.change(base) : base;
    if (!outside.change)
        return;
    if (outside.renamesOver) {
        const QString other = path + QStringLiteral(".new");
        ASSERT_TRUE(testsupport::writeFile(other, now));
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    } else if (outside.beforeTheHash) {
        rewriteInPlace(path, now);
    } else {
        ASSERT_TRUE(testsupport::writeFile(path, now));
    }
    if (!outside.keepsSizeAndDate)
        return;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        setModificationTime(path, date);
        const std::optional<FileStamp> after = fileStamp(path);
        ASSERT_TRUE(after);
        ASSERT_FALSE(isChangedOnDisk(*after, *before) && !outside.renamesOver) << "size and date are kept";
        if (after->statusChangeDate != before->statusChangeDate)
            return;
        QTest::qSleep(2);
    }
    FAIL() << "the status-change time never moved";
}

// Whoever holds the unsaved text, a restore ends with the typed text over
// the bytes it was typed onto, or with the file as it is now and the
// journal set aside; a save then writes one of those, nothing else.
TEST_F(RestoredJournalTest, EditsComeBackOnlyOverTheBytesTheyWereTypedOnto)
{
    struct Holder {
        const char* name;
        qsizetype size;
        bool wholeTextStored;
    };
    const Holder holders[] = {
        {"the window state holds the whole text", 4000, true},
        {"only the journal holds it", 4000, false},
        {"only the journal holds a file read in the background", PaneSession::synchronousRestoreBytes + 4096,
            false},
        {"the window state holds a file read in the background", PaneSession::synchronousRestoreBytes + 4096,
            true},
    };
    int caseNumber = 0;
    for (const Holder& holder : holders) {
        for (const OutsideChange& outside : kOutsideChanges) {
            SCOPED_TRACE(std::string(holder.name) + ", " + outside.name);
            const QString path = writeFile(QStringLiteral("f%1.cpp").arg(++caseNumber), fileOf(holder.size));
            const QByteArray base = testsupport::readFile(path);
            const QDateTime date = QFileInfo(path).lastModified();
            Killed killed = typeAndKill(path, {QStringLiteral(" myunsavedwork")});
            if (!holder.wholeTextStored) {
                killed.stored.unsavedText.reset();
                killed.stored.unsavedInvalidBytes.reset();
            }
            const QString typedText = QStringLiteral(" myunsavedwork") + QString::fromUtf8(base);

            QByteArray now;
            ASSERT_NO_FATAL_FAILURE(changeOutside(outside, path, base, date, killed, now));
            const QStringList asideBefore = setAside();

            auto pane = restore(killed.stored);
            const auto drop = qScopeGuard([&] {
                pane.reset();
                delegate.editors.clear();
            });
            EXPECT_FALSE(statuses().contains(QStringLiteral("Restored"))) << statuses().toStdString();
            if (holder.wholeTextStored) {
                // The stored text is exactly what was typed over the old base.
                ASSERT_EQ(pane->tabs().size(), 1u);
                EditorDocument& document = pane->activeDocument();
                EXPECT_EQ(document.textStorage().text().toString(), typedText);
                EXPECT_TRUE(document.isModified());
                EXPECT_EQ(setAside(), asideBefore);
                // Whatever was answered to the question of which version
                // to keep, an autosave or a save writes the typed text or
                // nothing.
                autosaveDocument(document);
                if (QFileInfo::exists(path)) {
                    const QByteArray written = testsupport::readFile(path);
                    EXPECT_TRUE(written == now || written == typedText.toUtf8());
                }
                ASSERT_TRUE(saveDocument(document).ok);
                EXPECT_EQ(testsupport::readFile(path), typedText.toUtf8());
                continue;
            }
            // Only the journal had the edits, made to other bytes: it is set
            // aside whole, and the status says where.
            const QStringList aside = setAside();
            ASSERT_EQ(aside.size(), asideBefore.size() + 1);
            QString asidePath;
            for (const QString& name : aside) {
                if (!asideBefore.contains(name))
                    asidePath = QDir(unappliedJournalFolder()).filePath(name);
            }
            EXPECT_EQ(testsupport::readFile(asidePath), killed.journalBytes);
            EXPECT_FALSE(QFileInfo::exists(killed.journalPath)) << "no launch offers it again";
            const QString cause = outside.deletes ? QStringLiteral("the file is no longer on disk")
                                                  : QStringLiteral("the file changed on disk");
            EXPECT_TRUE(notices().contains(
                QStringLiteral("Unsaved edits of %1 could not be restored: %2. They are kept in %3")
                    .arg(QFileInfo(path).fileName(), cause, asidePath)))
                << statuses().toStdString();
            if (outside.deletes) {
                for (const auto& tab : pane->tabs())
                    EXPECT_NE(tab->document()->url(), urlOf(path)) << "nothing to show";
                EXPECT_FALSE(QFileInfo::exists(path));
                continue;
            }
            ASSERT_EQ(pane->tabs().size(), 1u);
            EditorDocument& document = pane->activeDocument();
            EXPECT_EQ(document.textStorage().text().toString(), QString::fromUtf8(now));
            EXPECT_FALSE(document.isModified());
            EXPECT_TRUE(dialogs->alerts.isEmpty()) << "no version to keep is offered";
            pane->saving().checkFilesChangedOnDisk();
            EXPECT_TRUE(dialogs->alerts.isEmpty());
            ASSERT_TRUE(saveDocument(document).ok);
            EXPECT_EQ(testsupport::readFile(path), now);
        }
    }
}

// A restore read in the background, watched from the call to the end: each
// text the restored document takes (every change it tells of) is nothing
// yet, the edits over the very bytes they were typed onto, or the file as
// it is; never the edits over other bytes, not even for a moment before
// the file is proved. Keys typed at every turn until then all stay in the
// tab, whatever the restore decides, or (typed over edits whose file the
// hash disproved) in the journal set aside with them. A question due meanwhile
// waits until the keys pause: the keys typed while it waits go to the text.
TEST_F(RestoredJournalTest, EveryStepOfABackgroundRestoreShowsOnlyProvedTextAndKeepsEveryKey)
{
    std::vector<OutsideChange> changes {{.name = "the file unchanged"},
        {.name = "the file unchanged, its hash unproved", .otherHashRecorded = true}};
    changes.insert(changes.end(), std::begin(kOutsideChanges), std::end(kOutsideChanges));
    int caseNumber = 0;
    for (const bool wholeTextStored : {false, true}) {
        for (const OutsideChange& outside : changes) {
            SCOPED_TRACE(std::string(wholeTextStored ? "the window state holds the whole text, "
                                                     : "only the journal holds it, ")
                + outside.name);
            const QString path = writeFile(QStringLiteral("s%1.cpp").arg(++caseNumber),
                fileOf(PaneSession::synchronousRestoreBytes + 4096));
            const QByteArray base = testsupport::readFile(path);
            const QDateTime date = QFileInfo(path).lastModified();
            Killed killed = typeAndKill(path, {QStringLiteral(" myunsavedwork")});
            if (!wholeTextStored) {
                killed.stored.unsavedText.reset();
                killed.stored.unsavedInvalidBytes.reset();
            }
            QByteArray now;
            ASSERT_NO_FATAL_FAILURE(changeOutside(outside, path, base, date, killed, now));
            const bool fileChanged = outside.change || outside.deletes;

            // The keys typed are digits, which neither file holds: without
            // them, each text is named by what it is.
            const QString edited = QStringLiteral(" myunsavedwork") + QString::fromUtf8(base);
            const QString file = QString::fromUtf8(now);
            const auto nameOf = [&](QString text) {
                text.removeIf([](QChar c) { return c.isDigit(); });
                if (text.isEmpty())
                    return QStringLiteral("nothing yet");
                if (text == edited)
                    return QStringLiteral("the edits over their bytes");
                if (text == file)
                    return QStringLiteral("the file as it is");
                if (text.contains(QStringLiteral("myunsavedwork")))
                    return QStringLiteral("THE EDITS OVER OTHER BYTES");
                return QStringLiteral("SOMETHING ELSE");
            };

            delegate.statuses.clear();
            delegate.notices.clear();
            dialogs->alerts.clear();
            const QStringList asideBefore = setAside();
            auto pane = makePane();
            const auto drop = qScopeGuard([&] {
                pane.reset();
                delegate.editors.clear();
            });
            // The keys come faster than the quiet period, until the clock
            // is moved on.
            std::chrono::steady_clock::time_point clock {};
            pane->saving().typingPause().setClock([&clock] { return clock; });
            pane->session().restoreEditorSession(0, {killed.stored});
            ASSERT_EQ(pane->tabs().size(), 1u);
            const std::shared_ptr<EditorDocument> document = pane->activeTab().document();
            QStringList steps {nameOf(document->textStorage().text().toString())};
            QObject::connect(
                document.get(), &EditorDocument::didChange, pane.get(), [&](const EditorDocumentChange&) {
                    steps.append(nameOf(document->textStorage().text().toString()));
                });
            const auto settled = [&] {
                const EditorDocument& shown = pane->activeDocument();
                return !shown.isLoading() && !shown.isBaseUnverified();
            };
            QString typed;
            // A key at every turn, for as long as a restore takes on a quiet
            // disk, then a pause: edits disproved by the hash are set aside
            // once all their journal holds is on disk, which on a busy disk
            // takes longer than keys typed without a break leave it.
            for (int turn = 0; turn == 0 || !settled(); ++turn) {
                ASSERT_LT(turn, 3000) << "the restore settles";
                if (turn < 200) {
                    const QString key(QChar(u'0' + turn % 10));
                    QTest::keyClicks(pane->textView(), key);
                    typed += key;
                }
                QTest::qWait(10);
            }
            QTest::qWait(1); // the messages said on the next turn
            // A question due now waits while the keys go on.
            for (int turn = 0; turn < 5; ++turn) {
                const QString key(QChar(u'0' + turn));
                QTest::keyClicks(pane->textView(), key);
                typed += key;
                QTest::qWait(1);
            }
            const QStringList askedWhileTyping = dialogs->alerts;
            clock += TypingPause::kQuietPeriod;
            pane->saving().typingPause().check();
            const QString trace = QStringLiteral("\nsteps: ") + steps.join(QStringLiteral(", "))
                + QStringLiteral("\nstatuses: ") + statuses();
            EXPECT_TRUE(askedWhileTyping.isEmpty()) << trace.toStdString();

            const QStringList proved {QStringLiteral("nothing yet"),
                QStringLiteral("the edits over their bytes"), QStringLiteral("the file as it is")};
            EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [&](const QString& step) {
                return proved.contains(step);
            })) << trace.toStdString();
            const QString shown = pane->activeDocument().textStorage().text().toString();
            // Edits replayed onto the file as read, which its hash then
            // disproved: the keys typed over them went with them.
            const bool disproved = outside.otherHashRecorded && !wholeTextStored;
            if (disproved) {
                QString keptKeys;
                for (const QString& name : setAside()) {
                    if (asideBefore.contains(name))
                        continue;
                    const std::optional<EditJournalContents> journal
                        = readEditJournal(QDir(unappliedJournalFolder()).filePath(name));
                    ASSERT_TRUE(journal);
                    for (const EditJournalRecord& record : journal->records)
                        keptKeys += record.text;
                }
                keptKeys.removeIf([](QChar c) { return !c.isDigit(); });
                QString shownKeys = shown;
                shownKeys.removeIf([](QChar c) { return !c.isDigit(); });
                EXPECT_EQ(keptKeys + shownKeys, typed) << trace.toStdString();
            } else {
                EXPECT_TRUE(shown.contains(typed)) << typed.toStdString() << trace.toStdString();
            }
            EXPECT_FALSE(statuses().contains(QStringLiteral("Restored"))) << trace.toStdString();
            const bool setAside = (fileChanged && !wholeTextStored) || disproved;
            EXPECT_EQ(notices().contains(QStringLiteral("could not be restored")), setAside)
                << trace.toStdString();
            if (!outside.deletes) {
                EXPECT_EQ(nameOf(shown),
                    setAside ? QStringLiteral("the file as it is")
                             : QStringLiteral("the edits over their bytes"))
                    << trace.toStdString();
            }
            // The edits kept over a file that is not (or not surely) their
            // base: before anything writes over it, the user is asked.
            const bool asked = (fileChanged && wholeTextStored && !outside.deletes)
                || (outside.otherHashRecorded && wholeTextStored);
            EXPECT_EQ(dialogs->alerts,
                asked ? QStringList {QFileInfo(path).fileName() + QStringLiteral(" changed on disk")}
                      : QStringList {})
                << trace.toStdString();
        }
    }
}

// A launch killed while it restores leaves what its session held then; a
// launch after it must get back everything the launch before held. So a
// session taken at any step before a restore read in the background
// settles (the text not read yet, or its edits not yet proved over the
// file as read) names the very entry the tab was restored from: its
// journal, sequence and stored text. A relaunch from that session over a
// file changed meanwhile shows the file, or the edits with the question
// which version to keep, never an empty text; and nothing writes to the
// file before the user has seen what the tab holds and chosen.
TEST_F(RestoredJournalTest, ASessionTakenBeforeTheRestoreSettlesBringsBackWhatTheLaunchBeforeHeld)
{
    enum class Holder { journal, storedText, launchNamed, file };
    const std::pair<Holder, const char*> holders[] = {
        {Holder::journal, "only the journal holds the edits"},
        {Holder::storedText, "the window state holds the whole text"},
        // Stored before its journal was on disk; the launch found the
        // journal and named it.
        {Holder::launchNamed, "the window state holds the whole text, the launch named its journal"},
        {Holder::file, "a file tab without edits"},
    };
    const OutsideChange changes[] = {
        {.name = "the file unchanged"},
        kOutsideChanges[3], // the same size and date, other bytes
        kOutsideChanges[2], // text appended
    };
    // What the state file would hold: the texts the worker fills in put in.
    const auto stateFileSession = [](CodeEditorView& pane) {
        PaneSession::UnsavedTexts texts;
        ProjectEditorSession session = pane.session().editorSession(&texts, true);
        for (auto& [tab, text] : texts)
            session.tabs.at(tab).unsavedText = text.toString();
        return session;
    };
    int caseNumber = 0;
    for (const auto& [holder, holderName] : holders) {
        for (const OutsideChange& outside : changes) {
            SCOPED_TRACE(std::string(holderName) + ", " + outside.name);
            const QString path = writeFile(QStringLiteral("k%1.cpp").arg(++caseNumber),
                fileOf(PaneSession::synchronousRestoreBytes + 4096));
            const QByteArray base = testsupport::readFile(path);
            const QDateTime date = QFileInfo(path).lastModified();
            Killed killed;
            if (holder == Holder::file) {
                killed.stored.path = standardizedFilePath(urlOf(path));
                killed.stored.selectionLocation = 6;
            } else {
                killed = typeAndKill(path, {QStringLiteral(" myunsavedwork")});
            }
            if (holder == Holder::journal) {
                killed.stored.unsavedText.reset();
                killed.stored.unsavedInvalidBytes.reset();
            }
            if (holder == Holder::launchNamed)
                killed.stored.journalSequence.reset();
            const ProjectSessionTab& first = killed.stored;
            ASSERT_EQ(first.journalID.has_value(), holder != Holder::file);
            const QString edited = QStringLiteral(" myunsavedwork") + QString::fromUtf8(base);

            // The second launch, watched at every change of the restored
            // document until it settles; it is killed at any of them.
            dialogs->alerts.clear();
            auto second = makePane();
            second->session().restoreEditorSession(0, {first});
            const std::shared_ptr<EditorDocument> document = second->activeTab().document();
            ASSERT_TRUE(document->isLoading());
            const ProjectEditorSession takenAtStart = second->session().editorSession();
            ASSERT_EQ(takenAtStart.tabs.size(), 1u);
            const auto unsettled = [&] { return document->isLoading() || document->isBaseUnverified(); };
            int unsettledSteps = 0;
            const auto checkStep = [&](const char* when) {
                if (!unsettled())
                    return;
                ++unsettledSteps;
                SCOPED_TRACE(when);
                for (const ProjectEditorSession& session :
                    {second->session().editorSession(), stateFileSession(*second)}) {
                    ASSERT_EQ(session.tabs.size(), 1u);
                    EXPECT_EQ(session.tabs.front(), first);
                }
                // Neither a quiet save nor Ctrl+S writes a text not settled.
                EXPECT_FALSE(second->saving().autosaveActiveDocument());
                second->saving().saveFile();
                waitForDocumentSaves();
                EXPECT_EQ(testsupport::readFile(path), base);
            };
            checkStep("as the restore begins");
            QObject::connect(document.get(), &EditorDocument::didChange, second.get(),
                [&](const EditorDocumentChange&) { checkStep("at a change of the document"); });
            ASSERT_TRUE(QTest::qWaitFor([&] { return !unsettled(); }, 30000));
            EXPECT_GE(unsettledSteps, holder == Holder::file ? 1 : 2) << "the read and the proof were watched";
            second.reset();
            delegate.editors.clear();
            EditJournal::waitForWrites();

            // The file changes, and the third launch restores from the
            // session the second one stored as it began.
            QByteArray now = base;
            ASSERT_NO_FATAL_FAILURE(changeOutside(outside, path, base, date, killed, now));
            const bool changed = now != base;
            dialogs->whileAlertIsOpen = [&](const QString&) {
                CodeEditorView* asking = delegate.editors.empty() ? nullptr : delegate.editors.back();
                ASSERT_TRUE(asking);
                EXPECT_FALSE(asking->saving().autosaveActiveDocument()) << "nothing written before the answer";
                waitForDocumentSaves();
                EXPECT_EQ(testsupport::readFile(path), now);
            };
            auto third = restore(takenAtStart.tabs.front());
            dialogs->whileAlertIsOpen = nullptr;
            const auto drop = qScopeGuard([&] {
                third.reset();
                delegate.editors.clear();
            });
            ASSERT_EQ(third->tabs().size(), 1u);
            const EditorDocument& shown = third->activeDocument();
            const QString text = shown.textStorage().text().toString();
            EXPECT_FALSE(text.isEmpty());
            const bool textStored = holder == Holder::storedText || holder == Holder::launchNamed;
            const bool editsShown = textStored || (holder == Holder::journal && !changed);
            EXPECT_EQ(text, editsShown ? edited : QString::fromUtf8(now));
            EXPECT_EQ(shown.isModified(), editsShown);
            const QStringList asked = textStored && changed
                ? QStringList {QFileInfo(path).fileName() + QStringLiteral(" changed on disk")}
                : QStringList {};
            EXPECT_EQ(dialogs->alerts, asked);
            EXPECT_EQ(notices().contains(QStringLiteral("could not be restored")),
                (holder == Holder::journal || holder == Holder::launchNamed) && changed)
                << statuses().toStdString();
            // Not asked (or not yet answered): nothing goes over the change.
            if (changed && dialogs->alerts.isEmpty()) {
                EXPECT_FALSE(third->saving().autosaveActiveDocument());
                waitForDocumentSaves();
                EXPECT_EQ(testsupport::readFile(path), now);
            }
        }
    }
}

// The journal with its base's stamp replaced by `stamp`: a file with that
// stamp passes for its base until its hash is taken, as on a file system
// whose status-change times prove nothing.
QByteArray withBaseStamp(const QByteArray& journal, const FileStamp& stamp);

// A file whose stamp proves it the journal's base while its bytes are
// others: the journal's edits show over those bytes until the hash, taken
// afterwards, disproves them. Then the tab shows the file as it is, no
// question offers that mix, and the journal, with every key typed over the
// mix, is set aside with a message that says where; the keys typed after
// are in the text. No save writes the mix at any step.
TEST_F(RestoredJournalTest, AHashThatDisprovesTheStampShowsTheFileAndKeepsEveryKey)
{
    const QString path
        = writeFile(QStringLiteral("late.cpp"), fileOf(PaneSession::synchronousRestoreBytes + 4096));
    const QByteArray base = testsupport::readFile(path);
    Killed killed = typeAndKill(path, {QStringLiteral(" myunsavedwork")});
    killed.stored.unsavedText.reset();
    killed.stored.unsavedInvalidBytes.reset();
    const QByteArray now = "ALPHA" + base.mid(5);
    ASSERT_NO_FATAL_FAILURE(rewriteInPlace(path, now));
    const std::optional<FileStamp> stamp = fileStamp(path);
    ASSERT_TRUE(stamp);
    killed.journalBytes = withBaseStamp(killed.journalBytes, *stamp);
    ASSERT_TRUE(testsupport::writeFile(killed.journalPath, killed.journalBytes));
    const QString file = QString::fromUtf8(now);
    const QString mix = QStringLiteral(" myunsavedwork") + file;
    const auto withoutKeys = [](QString text) {
        text.removeIf([](QChar c) { return c.isDigit(); });
        return text;
    };
    const auto keysIn = [](QString text) {
        text.removeIf([](QChar c) { return !c.isDigit(); });
        return text;
    };

    const QStringList asideBefore = setAside();
    delegate.notices.clear();
    dialogs->alerts.clear();
    auto pane = makePane();
    const auto drop = qScopeGuard([&] {
        pane.reset();
        delegate.editors.clear();
        EditJournal::waitForWrites();
    });
    std::chrono::steady_clock::time_point clock {};
    pane->saving().typingPause().setClock([&clock] { return clock; });
    pane->session().restoreEditorSession(0, {killed.stored});
    ASSERT_EQ(pane->tabs().size(), 1u);
    const std::shared_ptr<EditorDocument> document = pane->activeTab().document();
    bool mixShown = false;
    QObject::connect(
        document.get(), &EditorDocument::didChange, pane.get(), [&](const EditorDocumentChange&) {
            mixShown = mixShown || withoutKeys(document->textStorage().text().toString()) == mix;
        });
    QString typed;
    // Keys come while the file is read and proved and for a while over the
    // mix, then pause: the journal is set aside once all it holds is on
    // disk, which on a busy disk takes longer than keys typed without a
    // break leave it.
    int keysOverTheMix = 0;
    for (int turn = 0; turn == 0 || document->isLoading() || document->isBaseUnverified(); ++turn) {
        ASSERT_LT(turn, 3000) << "the restore settles";
        // Neither a save nor an autosave writes what shows before the
        // file is proved.
        EXPECT_FALSE(saveDocument(*document).ok);
        autosaveDocument(*document);
        ASSERT_EQ(testsupport::readFile(path), now);
        if (!mixShown || keysOverTheMix++ < 20) {
            const QString key(QChar(u'0' + turn % 10));
            QTest::keyClicks(pane->textView(), key);
            typed += key;
        }
        QTest::qWait(10);
    }
    QTest::qWait(1); // the messages said on the next turn
    ASSERT_TRUE(mixShown) << "the stamp let the edits show over other bytes";

    const QString shown = document->textStorage().text().toString();
    EXPECT_EQ(withoutKeys(shown), file);
    clock += TypingPause::kQuietPeriod;
    pane->saving().typingPause().check();
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_TRUE(dialogs->alerts.isEmpty()) << "no version with the mix is offered";
    // What a save writes is the file and the keys typed over it.
    ASSERT_TRUE(saveDocument(*document).ok);
    const QByteArray written = testsupport::readFile(path);
    EXPECT_FALSE(written.contains("myunsavedwork"));
    EXPECT_EQ(withoutKeys(QString::fromUtf8(written)), file);

    QString asidePath;
    for (const QString& name : setAside()) {
        if (!asideBefore.contains(name))
            asidePath = QDir(unappliedJournalFolder()).filePath(name);
    }
    ASSERT_FALSE(asidePath.isEmpty());
    EXPECT_TRUE(notices().contains(QStringLiteral("Unsaved edits of late.cpp could not be restored: the file "
                                                  "changed on disk. They are kept in ")
        + asidePath))
        << notices().toStdString();
    // The old edits and every key typed over them are in the journal set
    // aside; the keys typed after it are in the text.
    const std::optional<EditJournalContents> aside = readEditJournal(asidePath);
    ASSERT_TRUE(aside);
    QString journalled;
    for (const EditJournalRecord& record : aside->records)
        journalled += record.text;
    EXPECT_TRUE(journalled.startsWith(QStringLiteral(" myunsavedwork"))) << journalled.toStdString();
    EXPECT_EQ(keysIn(journalled) + keysIn(shown), typed);
}

QByteArray withBaseStamp(const QByteArray& journal, const FileStamp& stamp)
{
    QByteArray changed(kEditJournalMagic);
    for (const QByteArray& record : recordsOf(journal)) {
        if (!record.startsWith('B')) {
            changed += record;
            continue;
        }
        QDataStream in(record.mid(5, record.size() - 9));
        in.setVersion(kEditJournalStreamVersion);
        quint64 sequence = 0;
        quint8 kind = 0;
        QByteArray nativePath;
        bool hasStamp = false;
        in >> sequence >> kind >> nativePath >> hasStamp;
        EXPECT_EQ(kind, 0) << "a file base";
        qint64 date = 0, size = 0;
        quint64 device = 0, inode = 0;
        if (hasStamp)
            in >> date >> size >> device >> inode;
        bool byteOrderMark = false;
        in >> byteOrderMark;
        QByteArray payload;
        {
            EditJournalWriter out(payload);
            out.base(sequence, true, nativePath, stamp, byteOrderMark);
            out.statusChange(stamp);
        }
        changed += EditJournalWriter::record('B', payload);
    }
    return changed;
}

// A journal's bytes as records (after its header), to damage one of them.
QList<QByteArray> recordsOf(const QByteArray& journal)
{
    QList<QByteArray> records;
    qsizetype at = qsizetype(sizeof(kEditJournalMagic)) - 1;
    while (at + 9 <= journal.size()) {
        quint32 length = 0;
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | quint8(journal[at + 1 + i]);
        records.append(journal.mid(at, 9 + qsizetype(length)));
        at += 9 + qsizetype(length);
    }
    return records;
}

QByteArray withoutHashRecord(const QByteArray& journal)
{
    QByteArray kept(kEditJournalMagic);
    for (const QByteArray& record : recordsOf(journal)) {
        if (!record.startsWith('H'))
            kept += record;
    }
    return kept;
}

QByteArray withOtherHashRecord(const QByteArray& journal)
{
    QByteArray payload;
    {
        EditJournalWriter out(payload);
        out.hash(editJournalFileHash("other bytes"));
    }
    QByteArray changed(kEditJournalMagic);
    for (const QByteArray& record : recordsOf(journal))
        changed += record.startsWith('H') ? EditJournalWriter::record('H', payload) : record;
    return changed;
}

QByteArray editRecord(quint64 sequence, qint64 location, qint64 length, const QString& text)
{
    QByteArray payload;
    {
        EditJournalWriter out(payload);
        out.edit(sequence, qsizetype(location), qsizetype(length), text);
    }
    return EditJournalWriter::record('E', payload);
}

TEST_F(RestoredJournalTest, ADamagedJournalGivesBackWhatCameBeforeTheDamageAndSaysSo)
{
    const QString path = writeFile(QStringLiteral("f.cpp"), fileOf(3000));
    const QByteArray base = testsupport::readFile(path);
    QStringList typed;
    for (const QChar c : QStringLiteral("keepme "))
        typed.append(QString(c));
    // Typed one character after the other: 7 records, each typed at the
    // start of the file.
    Killed killed = typeAndKill(path, typed);
    killed.stored.unsavedText.reset();
    killed.stored.unsavedInvalidBytes.reset();
    const std::optional<EditJournalContents> whole = readEditJournal(killed.journalPath);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->records.size(), 7u);
    const quint64 next = whole->lastSequence() + 1;
    const QByteArray valid = editRecord(next + 1, 0, 0, QStringLiteral("after the damage "));
    QByteArray badChecksum = editRecord(next, 0, 0, QStringLiteral("lost "));
    badChecksum[badChecksum.size() - 1] = char(badChecksum[badChecksum.size() - 1] ^ 0x5A);
    const QByteArray cutOff = editRecord(next, 0, 0, QStringLiteral("torn"));
    // Everything before the first edit record: the origin, base and hash.
    QByteArray beforeEdits = EditJournalWriter::header();
    for (const QByteArray& record : recordsOf(killed.journalBytes)) {
        if (record.startsWith('E'))
            break;
        beforeEdits += record;
    }
    const QString keptText = QStringLiteral("keepme ") + QString::fromUtf8(base);

    struct Damage {
        const char* name;
        QByteArray journal;
        bool somethingKept = true;
    };
    const Damage damages[] = {
        {"a bad checksum", killed.journalBytes + badChecksum + valid},
        {"a location of 2^63-1",
            killed.journalBytes + editRecord(next, kMax, 0, QStringLiteral("x")) + valid},
        {"a length of 2^63-1", killed.journalBytes + editRecord(next, 0, kMax, QStringLiteral("x")) + valid},
        {"a record cut off", killed.journalBytes + cutOff.left(cutOff.size() - 3)},
        {"garbage after the last record", killed.journalBytes + QByteArray("\x01garbage that is no record")},
        {"damage before the first edit", beforeEdits + badChecksum + valid, false},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        ASSERT_TRUE(testsupport::writeFile(killed.journalPath, damage.journal));
        const QStringList asideBefore = setAside();
        auto pane = restore(killed.stored);
        const auto drop = qScopeGuard([&] {
            pane.reset();
            delegate.editors.clear();
            EditJournal::waitForWrites();
        });
        QString asidePath;
        for (const QString& name : setAside()) {
            if (!asideBefore.contains(name))
                asidePath = QDir(unappliedJournalFolder()).filePath(name);
        }
        ASSERT_FALSE(asidePath.isEmpty()) << "the damaged journal is kept";
        EXPECT_EQ(testsupport::readFile(asidePath), damage.journal);
        EXPECT_FALSE(statuses().contains(QStringLiteral("Restored"))) << statuses().toStdString();
        ASSERT_EQ(pane->tabs().size(), 1u);
        EditorDocument& document = pane->activeDocument();
        if (!damage.somethingKept) {
            EXPECT_EQ(document.textStorage().text().toString(), QString::fromUtf8(base));
            EXPECT_FALSE(document.isModified());
            EXPECT_TRUE(notices().contains(
                QStringLiteral("Unsaved edits of f.cpp could not be restored: their journal is damaged. "
                               "They are kept in ")
                + asidePath))
                << statuses().toStdString();
            continue;
        }
        EXPECT_EQ(document.textStorage().text().toString(), keptText);
        EXPECT_TRUE(document.isModified());
        EXPECT_TRUE(notices().contains(
            QStringLiteral(
                "Unsaved edits of f.cpp were restored up to a damaged part. The journal is kept in ")
            + asidePath))
            << statuses().toStdString();
        // A new journal holds the restored text and what is typed next.
        pane->textView()->setSelectedRange({0, 0});
        pane->textView()->insertText(QStringLiteral("more "));
        document.flushJournal();
        EditJournal::waitForWrites();
        const std::optional<EditJournalContents> renewed = readEditJournal(killed.journalPath);
        ASSERT_TRUE(renewed);
        EXPECT_FALSE(renewed->damaged);
        std::optional<JournalText> text = rebuildFromJournalBase(*renewed);
        ASSERT_TRUE(text);
        EXPECT_TRUE(applyEditJournal(*text, *renewed, renewed->baseSequence));
        EXPECT_EQ(text->text, QStringLiteral("more ") + keptText);
    }
}

} // namespace
