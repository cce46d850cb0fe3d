// The listing's file URLs; see ProjectFileUrls.h.
#include "workspace/ProjectFileUrls.h"

#include <algorithm>

namespace projectfiles
{

namespace
{
// Heap per file of a list: a URL with its own copy of its path string
// (UTF-16, about 70 characters).
constexpr size_t kHeapPerUrl = 320;
} // namespace

QList<QUrl> urlsOf(const std::vector<WalkedFile>& files)
{
    const auto madeByWalk = [](const WalkedFile& file) { return file.second < file.first->urls.size(); };
    if (std::all_of(files.begin(), files.end(), madeByWalk)) {
        // Moved out of the walk's folders: no threads, no heap to speak of,
        // and nothing left for the folders to let go of.
        QList<QUrl> urls;
        urls.reserve(qsizetype(files.size()));
        fillPages(urls.data(), files.size() * sizeof(QUrl));
        for (const auto& [folder, index] : files)
            urls.append(std::move(folder->urls[index]));
        return urls;
    }
    QList<QUrl> urls(qsizetype(files.size()));
    inSlices(
        urls.size(),
        [&](qsizetype begin, qsizetype end) {
            const LocalFileUrls urlOf;
            for (qsizetype i = begin; i < end; ++i) {
                const auto& [folder, index] = files[size_t(i)];
                urls[i]
                    = madeByWalk(files[size_t(i)]) ? folder->urls[index] : urlOf(pathOf(files[size_t(i)]));
            }
        },
        kHeapPerUrl);
    return urls;
}

QList<QUrl> urlsOf(const QStringList& paths)
{
    QList<QUrl> urls(paths.size());
    inSlices(
        paths.size(),
        [&](qsizetype begin, qsizetype end) {
            const LocalFileUrls urlOf;
            for (qsizetype i = begin; i < end; ++i)
                urls[i] = urlOf(paths[i]);
        },
        kHeapPerUrl);
    return urls;
}

} // namespace projectfiles
