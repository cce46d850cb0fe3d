// The files of a project-wide find in results order; see the header.
#include "workspace/ProjectSearchCollect.h"

#include <QDir>

namespace projectsearch
{
namespace
{

// Sums of match counts over the files searched so far, by file index.
class CountTree
{
public:
    explicit CountTree(qsizetype size)
        : sums(size_t(size) + 1, 0)
    {
    }
    void add(qsizetype index, qsizetype value)
    {
        for (size_t i = size_t(index) + 1; i < sums.size(); i += i & (~i + 1))
            sums[i] += value;
    }
    qsizetype sumBefore(qsizetype index) const
    {
        qsizetype sum = 0;
        for (size_t i = size_t(index); i > 0; i -= i & (~i + 1))
            sum += sums[i];
        return sum;
    }

private:
    std::vector<qsizetype> sums;
};

} // namespace

ProjectSearchOutcome searchProjectFiles(
    const QList<QUrl>& files, const ProjectMatcher& matcher, int limit, SearchControl* control)
{
    const std::atomic<bool>* cancelled = control ? &control->cancelled : nullptr;
    const qsizetype maximum = std::max(limit, 0);
    const qsizetype count = files.size();
    std::vector<FileMatches> results(static_cast<size_t>(count));
    std::mutex lock;
    CountTree counted(count);
    qsizetype prefixEnd = 0; // the files before it are all searched
    qsizetype prefixMatches = 0;
    std::vector<bool> finished(size_t(count), false);
    forEachFileInParallel(
        count, matcher,
        [&](qsizetype index, ProjectFileReader& reader) {
            qsizetype before = 0;
            {
                const std::lock_guard<std::mutex> guard(lock);
                // Once the files up to here hold more than the limit, the rest
                // cannot change the outcome.
                if (prefixMatches > maximum)
                    return false;
                before = counted.sumBefore(index);
            }
            if (control) {
                if (control->cancelled.load(std::memory_order_relaxed))
                    return false;
                const qsizetype started = ++control->filesStarted;
                if (control->onFileStarted)
                    control->onFileStarted(started);
            }
            // At most the matches the limit can still take from this file, and
            // one more to know whether any were dropped.
            const qsizetype needed = maximum - before;
            FileMatches file;
            if (needed >= 0)
                file = searchFile(
                    QDir::cleanPath(files[index].toLocalFile()), matcher, reader, needed, cancelled);
            const std::lock_guard<std::mutex> guard(lock);
            counted.add(index, file.count);
            results[size_t(index)] = std::move(file);
            finished[size_t(index)] = true;
            while (prefixEnd < count && finished[size_t(prefixEnd)])
                prefixMatches += results[size_t(prefixEnd++)].count;
            return prefixMatches <= maximum;
        },
        cancelled);

    ProjectSearchOutcome outcome;
    for (qsizetype index = 0; index < count && !outcome.droppedMatches; ++index) {
        const FileMatches& file = results[size_t(index)];
        if (file.unsearched)
            outcome.unsearchedFiles.push_back(
                {QDir::cleanPath(files[index].toLocalFile()), *file.unsearched});
        for (qsizetype i = 0; i < file.count; ++i) {
            if (qsizetype(outcome.matches.size()) >= maximum) {
                // The files after the limit are only looked at for one
                // further match, so the results never claim to be complete
                // when they are not.
                outcome.droppedMatches = true;
                break;
            }
            if (i == 0)
                ++outcome.fileCount;
            outcome.matches.push_back(file.matches[size_t(i)]);
        }
    }
    return outcome;
}

ShownFiles chooseShownFiles(std::vector<FoundFile> files, qsizetype maximum)
{
    ShownFiles result;
    result.files = std::move(files);
    qsizetype matchCount = 0;
    for (size_t index = 0; index < result.files.size() && !result.dropped; ++index) {
        const FoundFile& file = result.files[index];
        if (file.unsearched)
            result.named.unsearchedFiles.push_back({file.path, *file.unsearched});
        const qsizetype taken = std::min(file.count, maximum - matchCount);
        result.dropped = taken < file.count;
        if (taken > 0) {
            result.shown.push_back({index, taken});
            result.named.matches.push_back({file.path, 0, {}});
            matchCount += taken;
        }
    }
    return result;
}

} // namespace projectsearch
