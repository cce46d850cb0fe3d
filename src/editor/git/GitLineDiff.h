// Which lines of a file's current (possibly unsaved) text differ from the
// file's last commit, found by running git: the marks the gutter draws and
// nextGitChange jumps between. Git runs only on one serial background thread
// ("TollveraCode.GitLineDiff"), so at most one git child of ours runs at a time.
#pragma once

#include "text/TextBlocks.h"
#include "text/Utf8.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QObject;

// How the editor writes a text to its file: a leading byte-order mark, and
// the file's own bytes behind the replacement characters that stand for its
// ill-formed sequences. The committed version is compared with exactly the
// bytes a save would write, so a line is marked only when those differ.
struct GitTextEncoding {
    bool withByteOrderMark = false;
    std::vector<Utf8InvalidSequence> invalidSequences; // positions in the text
};

enum class GitLineChangeKind { added, modified };

struct GitLineDiffResult;

struct GitLineDiff {
    // 1-based line of the current text -> how it changed.
    std::map<int, GitLineChangeKind> changedLines;
    // Lines after which committed lines were deleted; 0 is before the first line.
    std::set<int> deletedAfterLines;

    // True when the text equals the committed version.
    bool isEmpty() const { return changedLines.empty() && deletedAfterLines.empty(); }
    bool operator==(const GitLineDiff&) const = default;

    // The marks for `filePath` holding `text`; nothing when no marks can be
    // known (no work tree, git missing, killed or failing). Blocks: runs git up
    // to three times. Call it on the git thread (computeInBackground) outside
    // tests.
    static std::optional<GitLineDiff> compute(
        const QString& filePath, const QString& text, const GitTextEncoding& encoding = {});

    // Runs compute on the git thread, in request order, on a snapshot of the
    // text, and hands the result to `completion` on the GUI thread; nothing
    // is delivered once `context` (an object of the GUI thread, usually the
    // asking pane) is destroyed. The result tells a git that was killed or
    // failed apart from a file whose marks cannot be known.
    using Completion = std::function<void(GitLineDiffResult)>;
    static void computeInBackground(const QString& filePath, TextBlocks text, QObject* context,
        Completion completion, GitTextEncoding encoding = {});
    // The same for a text no storage holds.
    static void computeInBackground(const QString& filePath, const QString& text, QObject* context,
        Completion completion, GitTextEncoding encoding = {});

    // The marks described by the hunk headers of a zero-context unified diff.
    static GitLineDiff parseUnifiedDiff(QStringView output);

    // Lines of a text as git counts them: 1 for an empty text, else one more
    // than its line feeds, less one when it ends with a line feed.
    static int lineCount(QStringView text);

    // The line nextGitChange moves to from `currentLine`, in a text of
    // `lineFeedLineCount` lines (1 + its line feeds): the first line of the
    // next run of changed lines or the line after a deletion, wrapping to the
    // top; nothing when there are no marks.
    static std::optional<int> nextChangeLine(const GitLineDiff& diff, int lineFeedLineCount, int currentLine);

    // How one git call ended.
    enum class GitEnding {
        exited,
        notStarted,
        // Killed: it used up its CPU time (it loops) or its wall time (it
        // waits on a lock or the network).
        overCpuLimit,
        overWallLimit,
        crashed,
        stopped, // by stopRunningGit
    };
    struct GitRun {
        GitEnding ending = GitEnding::notStarted;
        // Only when it exited.
        int exitStatus = 0;
        QByteArray standardOutput;

        bool exited() const { return ending == GitEnding::exited; }
        // Started, but ended without an answer.
        bool failed() const { return ending != GitEnding::exited && ending != GitEnding::notStarted; }
    };
    // Runs git with exactly `arguments` (no shell), standard error and input on
    // the null device, within the limits below (it is killed past them).
    static GitRun runGit(const QStringList& arguments);

    // The git program: the one on PATH, else /usr/bin/git.
    static QString gitExecutable();

    // The limits on each git call, so that one stuck git cannot hold up the
    // queue for long. CPU time is what a looping git uses up, while one merely
    // starved by a busy machine (it runs at a lower priority) uses none; the
    // wall-clock limit, far longer, catches a git that waits on a lock or the
    // network. Tests lower them.
    struct Limits {
        int cpuSeconds = 15;
        int wallMilliseconds = 3 * 60 * 1000;
    };
    static Limits limits();
    static void setLimits(Limits limits);

    // Kills the git running now, if any; its computation ends as failed. The
    // git queue does so as the process exits, after dropping the jobs not
    // begun, so that the exit does not wait on a hung git.
    static void stopRunningGit();
};

// What one background computation of marks found.
struct GitLineDiffResult {
    // The marks; nothing when none can be known (no file in a work tree, no
    // git to ask): marks shown before go.
    std::optional<GitLineDiff> marks;
    // A git run was killed or failed, which says nothing about the marks: the
    // caller keeps those it shows, and its next refresh asks again.
    bool failed = false;
};
