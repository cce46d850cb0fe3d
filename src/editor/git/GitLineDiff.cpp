// Git line marks: running git, parsing its hunks, and the serial git thread.
#include "editor/git/GitLineDiff.h"

#include "editor/document/DocumentFile.h"
#include "text/Logging.h"
#include "text/TempFolder.h"
#include "text/Workers.h"

#include <QCoreApplication>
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

namespace
{

std::atomic<int> gitTimeout {15000};

// The one serial queue that runs git for line marks, in the order asked
// for. At exit, the jobs not yet begun are dropped and the one in hand ends.
workers::SerialQueue& gitQueue()
{
    static struct Holder {
        workers::SerialQueue queue {QStringLiteral("TollveraCode.GitLineDiff"), QThread::LowestPriority};
        ~Holder() { queue.clear(); }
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

// How one git call ended: its output, or nothing with whether git started
// at all (a git that started but was killed or crashed is a failure, not an
// answer).
struct GitAttempt {
    std::optional<GitLineDiff::GitRun> run;
    bool started = false;
};

GitAttempt attemptGit(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(GitLineDiff::gitExecutable());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(GitLineDiff::timeoutMilliseconds()))
        return {std::nullopt, false};
    // waitForFinished keeps reading standard output while it waits, so a large
    // output cannot block the child.
    if (!process.waitForFinished(GitLineDiff::timeoutMilliseconds())) {
        process.kill();
        process.waitForFinished(-1);
        return {std::nullopt, true};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {std::nullopt, true};
    return {GitLineDiff::GitRun {process.exitCode(), process.readAllStandardOutput()}, true};
}

} // namespace

int GitLineDiff::timeoutMilliseconds()
{
    return gitTimeout.load();
}
void GitLineDiff::setTimeoutMilliseconds(int milliseconds)
{
    gitTimeout = milliseconds;
}

QString GitLineDiff::gitExecutable()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("git"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/git") : found;
}

std::optional<GitLineDiff::GitRun> GitLineDiff::runGit(const QStringList& arguments)
{
    return attemptGit(arguments).run;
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

// What git holds of a file, found without its text: the committed version,
// or why there is none. Nothing when the file is in no work tree (or git
// cannot say).
std::optional<GitAttempt> committedVersion(const QString& filePath)
{
    const QString path = QDir::cleanPath(filePath);
    const QString folder = QFileInfo(path).path();
    const std::optional<GitLineDiff::GitRun> topLevel = GitLineDiff::runGit(
        {QStringLiteral("-C"), folder, QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")});
    if (!topLevel || topLevel->exitStatus != 0)
        return std::nullopt;
    const QString root = QString::fromUtf8(topLevel->standardOutput).trimmed();
    if (root.isEmpty())
        return std::nullopt;
    const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(rootPrefix))
        return std::nullopt;
    const QString relativePath = path.mid(rootPrefix.size());

    // --no-textconv: the blob's own bytes, never a filter's rendering of them.
    return attemptGit({QStringLiteral("-C"), root, QStringLiteral("show"), QStringLiteral("--no-textconv"),
        QStringLiteral("HEAD:") + relativePath});
}

std::optional<GitLineDiff> compareWithCommitted(
    const GitAttempt& shown, const TextBlocks& text, const GitTextEncoding& encoding);

} // namespace

std::optional<GitLineDiff> GitLineDiff::compute(
    const QString& filePath, const QString& text, const GitTextEncoding& encoding)
{
    const std::optional<GitAttempt> shown = committedVersion(filePath);
    if (!shown)
        return std::nullopt;
    return compareWithCommitted(*shown, TextBlocks(text), encoding);
}

namespace
{

// The marks of `text` against the committed version git showed.
std::optional<GitLineDiff> compareWithCommitted(
    const GitAttempt& shown, const TextBlocks& text, const GitTextEncoding& encoding)
{
    // A show that was killed at its timeout or crashed says nothing about the
    // commit: no marks, rather than every line marked as added.
    if (shown.started && !shown.run)
        return std::nullopt;
    const std::optional<GitLineDiff::GitRun>& committed = shown.run;
    if (!committed || committed->exitStatus != 0) {
        GitLineDiff allAdded;
        qsizetype feeds = 0;
        text.forEachPiece(
            0, text.size(), [&](QStringView piece, qsizetype) { feeds += piece.count(QLatin1Char('\n')); });
        const bool endsWithFeed = text.at(text.size() - 1) == QLatin1Char('\n');
        const int lines = std::max(int(1 + feeds - (endsWithFeed ? 1 : 0)), 1);
        for (int line = 1; line <= lines; ++line)
            allAdded.changedLines.emplace_hint(allAdded.changedLines.end(), line, GitLineChangeKind::added);
        return allAdded;
    }

    // Compare bytes, those a save would write: a line that still holds the
    // file's invalid bytes is unchanged, one the user edited is not.
    const QByteArray current = documentFileBytes(text, encoding.invalidSequences, encoding.withByteOrderMark);
    if (committed->standardOutput == current)
        return GitLineDiff {};

    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::optional<QString> basePath
        = tempfolder::writeExclusiveFile(QStringLiteral("git-base-") + uuid, committed->standardOutput);
    if (!basePath)
        return std::nullopt;
    const std::optional<QString> currentPath
        = tempfolder::writeExclusiveFile(QStringLiteral("git-current-") + uuid, current);
    if (!currentPath) {
        QFile::remove(*basePath);
        return std::nullopt;
    }

    // --no-ext-diff and --no-textconv keep configured programs from running on
    // (or reshaping) the unsaved text; --text compares lines even when git
    // would take the bytes for binary (a NUL byte), which gives no hunks.
    const std::optional<GitLineDiff::GitRun> diffRun = GitLineDiff::runGit(
        {QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--no-ext-diff"),
            QStringLiteral("--no-textconv"), QStringLiteral("--text"), QStringLiteral("--unified=0"),
            QStringLiteral("--no-color"), QStringLiteral("--"), *basePath, *currentPath});
    removeTemporaryFiles(*basePath, *currentPath);
    if (!diffRun || (diffRun->exitStatus != 0 && diffRun->exitStatus != 1))
        return std::nullopt;
    // Only the ASCII hunk headers are read, so lenient decoding is enough.
    return GitLineDiff::parseUnifiedDiff(QString::fromUtf8(diffRun->standardOutput));
}

} // namespace

void GitLineDiff::computeInBackground(const QString& filePath, TextBlocks text, QObject* context,
    std::function<void(std::optional<GitLineDiff>)> completion, GitTextEncoding encoding)
{
    // The result goes through the application object, which outlives every
    // context; whether the context still exists is checked on its own thread.
    const bool hasContext = context != nullptr;
    QPointer<QObject> target = context;
    workers::runInBackground(
        QCoreApplication::instance(),
        [filePath, text = std::move(text), encoding = std::move(encoding)]() mutable {
            // Git is asked first: a file in no work tree needs no bytes of its text.
            qCDebug(lcGit) << "line marks of" << filePath << "started";
            const std::optional<GitAttempt> shown = committedVersion(filePath);
            if (!shown) {
                qCDebug(lcGit) << "line marks of" << filePath << "finished: not in a work tree";
                return std::optional<GitLineDiff>();
            }
            std::optional<GitLineDiff> marks = compareWithCommitted(*shown, text, encoding);
            text = TextBlocks();
            if (marks)
                qCDebug(lcGit) << "line marks of" << filePath << "finished";
            else
                qCInfo(lcGit) << "line marks of" << filePath << "failed: git gave no comparison";
            return marks;
        },
        [hasContext, target, completion = std::move(completion)](const std::optional<GitLineDiff>& result) {
            if (!hasContext || target)
                completion(result);
        },
        &gitQueue());
}

void GitLineDiff::computeInBackground(const QString& filePath, const QString& text, QObject* context,
    std::function<void(std::optional<GitLineDiff>)> completion, GitTextEncoding encoding)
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
