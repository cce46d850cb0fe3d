// The find bar's project-wide search, its stages joined; see the header.
#include "workspace/ProjectSearch.h"

#include "text/NativeFileNames.h"
#include "text/Utf8.h"
#include "text/Workers.h"

#include <memory>
#include <vector>

namespace projectsearch
{
namespace
{

// The search over the files as the enumeration lists them, when the walk
// found more than `fileLimit`: the first of them in walk order are for the
// enumeration to say. Both steps stop at the flag.
ProjectSearchReport reportInListOrder(const SearchLocation& place, const ProjectMatcher& matcher,
    const QString& query, const QString& locationText, int limit, SearchControl* control, qsizetype fileLimit)
{
    const std::atomic<bool>* cancelled = control ? &control->cancelled : nullptr;
    ProjectSearchReport report;
    ProjectSearchOutcome outcome = searchProjectFiles(
        searchableProjectFiles(place.roots, place.patterns, fileLimit, cancelled), matcher, limit, control);
    if (cancelled && cancelled->load()) {
        report.cancelled = true;
        return report;
    }
    nameFilesForResults(outcome);
    report.text = encodeUtf8(formatSearchResults(outcome, query, locationText));
    report.matchCount = int(outcome.matches.size());
    report.fileCount = outcome.fileCount;
    report.unsearchedCount = int(outcome.unsearchedFiles.size());
    return report;
}

ProjectSearchReport cancelledReport()
{
    ProjectSearchReport report;
    report.cancelled = true;
    return report;
}

} // namespace

ProjectSearchReport runProjectSearch(const SearchLocation& place, const ProjectMatcher& matcher,
    const QString& query, const QString& locationText, int limit, SearchControl* control, qsizetype fileLimit)
{
    const std::atomic<bool>* cancelled = control ? &control->cancelled : nullptr;
    const auto isCancelled = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    if (isCancelled())
        return cancelledReport();
    const qsizetype maximum = std::max(limit, 0);
    const int threads = workers::coreCount();
    std::vector<std::unique_ptr<ProjectFileReader>> readers;
    for (int i = 0; i < threads; ++i) {
        readers.push_back(std::make_unique<ProjectFileReader>(matcher));
        readers.back()->cancelled = cancelled;
    }
    const NativeNamePatterns patterns(place.patterns);

    // Enumerate and match: every file is searched as the walk finds it, for
    // at most one match past the limit; files sorting past the cut are
    // passed over. Collect: the files found are kept in results order.
    FoundFiles found(maximum, threads);
    const auto matchesBefore = [&found](const QString& path) { return found.matchesBefore(path); };
    const bool complete = walkProjectFiles(
        place.roots, fileLimit, threads,
        [&](int thread, const QByteArray& path) {
            if (isCancelled() || !patterns.admits(path)
                || found.isPastCut(thread, std::string_view(path.constData(), size_t(path.size()))))
                return;
            if (control) {
                const qsizetype started = ++control->filesStarted;
                if (control->onFileStarted)
                    control->onFileStarted(started);
            }
            std::optional<FoundFile> file
                = matchWalkedFile(path, matcher, *readers[size_t(thread)], maximum, matchesBefore, cancelled);
            if (file)
                found.add(std::move(*file));
        },
        cancelled,
        [&](int thread, const QByteArray& folder) {
            return found.isFolderPastCut(thread, std::string_view(folder.constData(), size_t(folder.size())));
        });
    if (isCancelled())
        return cancelledReport();
    if (!complete)
        return reportInListOrder(place, matcher, query, locationText, limit, control, fileLimit);

    // Write: the files shown named, their blocks cut to the matches shown
    // (or made again for a file named otherwise), and the text.
    ShownFiles shown = chooseShownFiles(found.take(), maximum);
    nameFilesForResults(shown.named);
    const ShownBlocks blocks = blocksOfShownFiles(shown, matcher, readers, cancelled);
    if (isCancelled())
        return cancelledReport();
    return reportOfShownFiles(shown, blocks, query, locationText);
}

} // namespace projectsearch
