// Git line marks: running git, parsing its hunks, and the serial git thread.
#include "editor/git/GitLineDiff.h"

#include "text/Logging.h"
#include "text/ChildProcesses.h"
#include "text/TempFolder.h"
#include "text/TextFileBytes.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <atomic>

#include <csignal>
#include <sys/resource.h>

namespace
{

std::atomic<int> cpuLimitSeconds {GitLineDiff::Limits().cpuSeconds};
std::atomic<int> wallLimitMilliseconds {GitLineDiff::Limits().wallMilliseconds};

using GitRun = GitLineDiff::GitRun;
using GitEnding = GitLineDiff::GitEnding;

// Each stopRunningGit call counts one up: a git that started before it is
// killed. As the process exits no further git starts, and the one in hand
// is stopped rather than waited for (a hung one would hold the exit up to
// its wall-clock limit).
std::atomic<quint64> stopRequests {0};
std::atomic<bool> exiting {false};

// The one serial queue that runs git for line marks, in the order asked
// for. At exit, the jobs not yet begun are dropped and the git in hand is
// killed.
workers::SerialQueue& gitQueue()
{
    static struct Holder {
        workers::SerialQueue queue {QLatin1String(workers::threads::kGitLineDiff), QThread::LowestPriority};
        ~Holder()
        {
            exiting = true;
            queue.clear();
            GitLineDiff::stopRunningGit();
        }
    } holder;
    return holder.queue;
}

const QRegularExpression& hunkHeaderRegex()
{
    static const QRegularExpression regex(
        QStringLiteral("^@@ -([0-9]+)(?:,([0-9]+))? \\+([0-9]+)(?:,([0-9]+))? @@"));
    return regex;
}

// A capture group as a decimal integer (an optional sign allowed), or
// `fallback` when the group is absent, empty or not a number that fits.
qint64 capturedInteger(const QRegularExpressionMatch& match, int group, qint64 fallback)
{
    const QStringView captured = match.capturedView(group);
    if (captured.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 value = captured.toLongLong(&ok);
    return ok && value >= -(qint64(1) << 31) && value < (qint64(1) << 31) ? value : fallback;
}

void removeTemporaryFiles(const QString& first, const QString& second)
{
    QFile::remove(first);
    QFile::remove(second);
}

// Lowers the CPU-time limit of the process it runs in, and keeps it from
// dumping core when the limit ends it. Runs in the child between fork and
// exec, so it makes system calls only.
void limitCpuTime(int seconds)
{
    rlimit cpu {};
    if (getrlimit(RLIMIT_CPU, &cpu) == 0) {
        // SIGXCPU at the soft limit; SIGKILL a second later should git catch it.
        const rlim_t hard = cpu.rlim_max == RLIM_INFINITY ? rlim_t(seconds) + 1
                                                          : std::min(rlim_t(seconds) + 1, cpu.rlim_max);
        cpu = {std::min(rlim_t(seconds), hard), hard};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}

GitRun attemptGit(const QStringList& arguments)
{
    const GitLineDiff::Limits limits = GitLineDiff::limits();
    // The count is read before `exiting`, which stopRunningGit follows at
    // exit: a git either sees the exit and never starts, or is stopped.
    const quint64 stopsBefore = stopRequests;
    if (exiting)
        return {GitEnding::stopped, 0, {}};
    QProcess process;
    process.setProgram(GitLineDiff::gitExecutable());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The git ends with the editor. It is started, and waited for, on the
    // git queue's thread, which outlives it.
    process.setChildProcessModifier([seconds = limits.cpuSeconds, parent = getpid()] {
        childprocesses::endWithParent(parent);
        limitCpuTime(seconds);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(limits.wallMilliseconds))
        return {};
    // waitForFinished keeps reading standard output while it waits, so a large
    // output cannot block the child. It waits in slices, to notice a stop.
    constexpr int kSliceMilliseconds = 100;
    const QDeadlineTimer wall(limits.wallMilliseconds);
    while (!process.waitForFinished(kSliceMilliseconds)) {
        if (process.state() == QProcess::NotRunning)
            break;
        const bool stopped = stopRequests != stopsBefore;
        if (stopped || wall.hasExpired()) {
            process.kill();
            process.waitForFinished(-1);
            return {stopped ? GitEnding::stopped : GitEnding::overWallLimit, 0, {}};
        }
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        // After a crash QProcess gives the signal that ended the child as its
        // exit code.
        return {process.exitCode() == SIGXCPU ? GitEnding::overCpuLimit : GitEnding::crashed, 0, {}};
    }
    return {GitEnding::exited, process.exitCode(), process.readAllStandardOutput()};
}

const char* endingText(GitEnding ending)
{
    switch (ending) {
    case GitEnding::exited:
        return "exited";
    case GitEnding::notStarted:
        return "could not be started";
    case GitEnding::overCpuLimit:
        return "was killed at its CPU-time limit";
    case GitEnding::overWallLimit:
        return "was killed at its wall-clock limit";
    case GitEnding::crashed:
        return "crashed";
    case GitEnding::stopped:
        return "was stopped";
    }
    return "ended";
}

} // namespace

void GitLineDiff::stopRunningGit()
{
    ++stopRequests;
}

GitLineDiff::Limits GitLineDiff::limits()
{
    return {cpuLimitSeconds.load(), wallLimitMilliseconds.load()};
}

void GitLineDiff::setLimits(Limits limits)
{
    cpuLimitSeconds = std::max(limits.cpuSeconds, 1);
    wallLimitMilliseconds = std::max(limits.wallMilliseconds, 1);
}

QString GitLineDiff::gitExecutable()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("git"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/git") : found;
}

GitLineDiff::GitRun GitLineDiff::runGit(const QStringList& arguments)
{
    GitRun run = attemptGit(arguments);
    if (run.failed() && run.ending != GitEnding::stopped) {
        // Worth a line in the log: the marks stay as they were until a
        // later refresh gets an answer.
        const QString command = arguments.value(arguments.value(0) == QLatin1String("-C") ? 2 : 0);
        qCWarning(lcGit).noquote() << "git" << command << endingText(run.ending);
    }
    return run;
}

int GitLineDiff::lineCount(QStringView text)
{
    if (text.isEmpty())
        return 1;
    const qsizetype feeds = text.count(QLatin1Char('\n'));
    return int(1 + feeds - (text.endsWith(QLatin1Char('\n')) ? 1 : 0));
}

GitLineDiff GitLineDiff::parseUnifiedDiff(QStringView output)
{
    GitLineDiff diff;
    const QRegularExpression& regex = hunkHeaderRegex();
    if (!regex.isValid())
        return diff;
    for (QStringView line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("@@")))
            continue;
        const QRegularExpressionMatch match = regex.match(line);
        if (!match.hasMatch())
            continue;
        const qint64 oldCount = capturedInteger(match, 2, 1);
        const qint64 newStart = capturedInteger(match, 3, 1);
        const qint64 newCount = capturedInteger(match, 4, 1);
        if (newCount == 0) {
            diff.deletedAfterLines.insert(int(newStart));
            continue;
        }
        const GitLineChangeKind kind = oldCount == 0 ? GitLineChangeKind::added : GitLineChangeKind::modified;
        const qint64 last = std::min<qint64>(newStart + newCount - 1, std::numeric_limits<int>::max());
        for (qint64 number = newStart; number <= last; ++number)
            diff.changedLines[int(number)] = kind;
        if (kind == GitLineChangeKind::modified && oldCount > newCount)
            diff.deletedAfterLines.insert(int(last));
    }
    return diff;
}

namespace
{

// A git run that was killed or failed: the marks are unknown for now.
const GitLineDiffResult gitFailed {std::nullopt, true};

// What git holds of a file, found without its text: its show of the
// committed version (a status other than 0: the file is in no commit), or
// the run that failed on the way. Nothing when the file is in no work tree or
// there is no git to ask.
std::optional<GitRun> committedVersion(const QString& filePath)
{
    const QString path = QDir::cleanPath(filePath);
    const QString folder = QFileInfo(path).path();
    const GitRun topLevel = GitLineDiff::runGit(
        {QStringLiteral("-C"), folder, QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
    if (topLevel.failed())
        return topLevel;
    if (!topLevel.exited() || topLevel.exitStatus != 0)
        return std::nullopt;
    const QString root = QString::fromUtf8(topLevel.standardOutput).trimmed();
    if (root.isEmpty())
        return std::nullopt;
    const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(rootPrefix))
        return std::nullopt;
    const QString relativePath = path.mid(rootPrefix.size());

    // --no-textconv: the blob's own bytes, never a filter's rendering of them.
    return GitLineDiff::runGit({QStringLiteral("-C"), root, QStringLiteral("show"),
        QStringLiteral("--no-textconv"), QStringLiteral("HEAD:") + relativePath});
}

// The marks of `text` against the committed version git showed (a status
// other than 0: the file is in no commit).
GitLineDiffResult compareWithCommitted(
    const GitRun& committed, const TextBlocks& text, const GitTextEncoding& encoding)
{
    if (committed.exitStatus != 0) {
        GitLineDiff allAdded;
        qsizetype feeds = 0;
        text.forEachPiece(
            0, text.size(), [&](QStringView piece, qsizetype) { feeds += piece.count(QLatin1Char('\n')); });
        const bool endsWithFeed = text.at(text.size() - 1) == QLatin1Char('\n');
        const int lines = std::max(int(1 + feeds - (endsWithFeed ? 1 : 0)), 1);
        for (int line = 1; line <= lines; ++line)
            allAdded.changedLines.emplace_hint(allAdded.changedLines.end(), line, GitLineChangeKind::added);
        return {allAdded};
    }

    // Compare bytes, those a save would write: a line that still holds the
    // file's invalid bytes is unchanged, one the user edited is not.
    const QByteArray current = textFileBytes(text, encoding.invalidSequences, encoding.withByteOrderMark);
    if (committed.standardOutput == current)
        return {GitLineDiff {}};

    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::optional<QString> basePath
        = tempfolder::writeExclusiveFile(QStringLiteral("git-base-") + uuid, committed.standardOutput);
    const std::optional<QString> currentPath = basePath
        ? tempfolder::writeExclusiveFile(QStringLiteral("git-current-") + uuid, current)
        : std::nullopt;
    if (!currentPath) {
        if (basePath)
            QFile::remove(*basePath);
        qCWarning(lcGit) << "line marks: the texts to compare could not be written";
        return {};
    }

    // --no-ext-diff and --no-textconv keep configured programs from running on
    // (or reshaping) the unsaved text; --text compares lines even when git
    // would take the bytes for binary (a NUL byte), which gives no hunks.
    const GitRun diffRun = GitLineDiff::runGit(
        {QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--no-ext-diff"),
            QStringLiteral("--no-textconv"), QStringLiteral("--text"), QStringLiteral("--unified=0"),
            QStringLiteral("--no-color"), QStringLiteral("--"), *basePath, *currentPath});
    removeTemporaryFiles(*basePath, *currentPath);
    if (!diffRun.exited() || (diffRun.exitStatus != 0 && diffRun.exitStatus != 1)) {
        if (diffRun.exited())
            qCWarning(lcGit) << "line marks: git diff failed with status" << diffRun.exitStatus;
        return gitFailed;
    }
    // Only the ASCII hunk headers are read, so lenient decoding is enough.
    return {GitLineDiff::parseUnifiedDiff(QString::fromUtf8(diffRun.standardOutput))};
}

// The marks of `filePath` holding `text`. Git is asked first: a file in no
// work tree needs no bytes of its text.
GitLineDiffResult computeMarks(
    const QString& filePath, const TextBlocks& text, const GitTextEncoding& encoding)
{
    const std::optional<GitRun> shown = committedVersion(filePath);
    if (!shown)
        return {};
    // A run that was killed, crashed or could not start says nothing about
    // the commit: not every line is marked as added.
    if (!shown->exited())
        return gitFailed;
    return compareWithCommitted(*shown, text, encoding);
}

} // namespace

std::optional<GitLineDiff> GitLineDiff::compute(
    const QString& filePath, const QString& text, const GitTextEncoding& encoding)
{
    return computeMarks(filePath, TextBlocks(text), encoding).marks;
}

void GitLineDiff::computeInBackground(const QString& filePath, TextBlocks text, QObject* context,
    Completion completion, GitTextEncoding encoding)
{
    // The result goes through the application object, which outlives every
    // context; whether the context still exists is checked on its own thread.
    const bool hasContext = context != nullptr;
    QPointer<QObject> target = context;
    workers::runInBackground(
        QCoreApplication::instance(),
        [filePath, text = std::move(text), encoding = std::move(encoding)]() mutable {
            qCDebug(lcGit) << "line marks of" << filePath << "started";
            GitLineDiffResult result = computeMarks(filePath, text, encoding);
            text = TextBlocks();
            if (result.failed)
                qCWarning(lcGit) << "line marks of" << filePath
                                 << "failed: the marks shown stay until a refresh";
            else if (result.marks)
                qCDebug(lcGit) << "line marks of" << filePath << "finished";
            else
                qCDebug(lcGit) << "line marks of" << filePath << "finished: none can be known";
            return result;
        },
        [hasContext, target, completion = std::move(completion)](const GitLineDiffResult& result) {
            if (!hasContext || target)
                completion(result);
        },
        &gitQueue());
}

void GitLineDiff::computeInBackground(const QString& filePath, const QString& text, QObject* context,
    Completion completion, GitTextEncoding encoding)
{
    computeInBackground(filePath, TextBlocks(text), context, std::move(completion), std::move(encoding));
}

std::optional<int> GitLineDiff::nextChangeLine(
    const GitLineDiff& diff, int lineFeedLineCount, int currentLine)
{
    const int lines = std::max(lineFeedLineCount, 1);
    std::set<int> targets;
    for (const auto& [line, kind] : diff.changedLines) {
        if (!diff.changedLines.contains(line - 1))
            targets.insert(std::min(line, lines));
    }
    for (const int line : diff.deletedAfterLines)
        targets.insert(std::min(std::max(line + 1, 1), lines));
    if (targets.empty())
        return std::nullopt;
    const auto next = targets.upper_bound(currentLine);
    return next != targets.end() ? *next : *targets.begin();
}
