// Project file enumeration; see the header.
#include "workspace/ProjectFileEnumeration.h"

#include "text/NativeFileNames.h"
#include "workspace/ProjectFileUrls.h"
#include "workspace/ProjectFileWalk.h"
#include "workspace/QuickOpenFiles.h"

#include <algorithm>
#include <memory>
#include <string>

const QSet<QString>& skippedProjectDirectoryNames()
{
    static const QSet<QString> names {
        QStringLiteral(".build"),
        QStringLiteral(".git"),
        QStringLiteral(".svn"),
        QStringLiteral("DerivedData"),
        QStringLiteral("build"),
        QStringLiteral("node_modules"),
    };
    return names;
}

namespace projectfiles
{
namespace
{

// Heap per file of a list: a path string (UTF-16, about 70 characters).
constexpr size_t kHeapPerPath = 192;

// The paths of walked files, in their order.
QStringList pathsOf(const std::vector<WalkedFile>& files)
{
    QStringList paths(qsizetype(files.size()));
    inSlices(
        paths.size(),
        [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                paths[i] = pathOf(files[size_t(i)]);
        },
        kHeapPerPath);
    return paths;
}

// The files of the roots as the walk found them: either in path order, or
// in the order that sorts their paths once they were all made.
struct FoundFiles {
    std::vector<std::unique_ptr<WalkedFolder>> folders; // the files' folders
    std::vector<WalkedFile> files; // in path order when `sortedOrder` is none
    QStringList pastLimit; // the last root's files, walked again in order
    // With `paths`, those of `files` then `pastLimit`: the order sorting them.
    std::optional<std::vector<qsizetype>> sortedOrder;
    QStringList paths;
};

// A root that is a file, as a folder holding just that file.
std::unique_ptr<WalkedFolder> folderOfFile(const QString& path)
{
    auto folder = std::make_unique<WalkedFolder>();
    const qsizetype slash = path.lastIndexOf(u'/');
    folder->text = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    folder->path = nativeFileName(folder->text);
    folder->nameStarts.push_back(0);
    folder->names = nativeFileName(path.mid(slash + 1)).toStdString();
    folder->names.push_back('\0');
    return folder;
}

std::string_view bytesOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

// Walks every root. Each folder's entries come in path order where the
// table can tell, so that the roots' runs need only be merged; otherwise
// (or past the limit, where a root is walked again in order) the paths are
// sorted.
// With `withUrls`, the walk makes the URLs of the files it keeps, and with
// `forQuickOpen` quick open's reading of them.
FoundFiles findFiles(const QList<QUrl>& roots, qsizetype limit, const std::atomic<bool>* cancelled,
    bool withUrls, bool forQuickOpen = false)
{
    const ProjectPathOrder order;
    FoundFiles found;
    std::vector<size_t> runStarts;
    bool inPathOrder = true;
    QStringList& pastLimit = found.pastLimit;
    for (const QUrl& url : roots) {
        if (qsizetype(found.files.size()) >= limit || isSet(cancelled))
            break;
        const Root root = rootOf(url);
        if (root.kind == Root::Kind::none)
            continue;
        runStarts.push_back(found.files.size());
        if (root.kind == Root::Kind::file) {
            found.folders.push_back(folderOfFile(root.path));
            found.files.emplace_back(found.folders.back().get(), 0);
            inPathOrder = inPathOrder && order.coversBytes(bytesOf(nativeFileName(root.path)));
            continue;
        }
        // Walked on all cores; a root holding more files than the limit
        // leaves is walked again in order, so the files kept are the first
        // the walk finds, as ever.
        std::unique_ptr<WalkedFolder> walked = walkedRoot(root.path);
        ParallelWalk walk(limit - qsizetype(found.files.size()), nullptr, kListingThreadName, cancelled);
        walk.sortFoldersBy(order);
        if (withUrls)
            walk.makeUrls(forQuickOpen);
        if (!walk.run(*walked, workers::coreCount())) {
            collectPaths(
                root.path, *walked->outerChain, pastLimit, limit - qsizetype(found.files.size()), cancelled);
            inPathOrder = false;
            break;
        }
        // Sized once, its pages taken in one call rather than a fault each.
        const size_t before = found.files.size();
        found.files.reserve(before + size_t(walk.filesFound()));
        fillPages(found.files.data() + before, size_t(walk.filesFound()) * sizeof(WalkedFile));
        inWalkOrder(*walked, found.files);
        inPathOrder = inPathOrder && walk.inPathOrder() && order.coversBytes(bytesOf(walked->path));
        found.folders.push_back(std::move(walked));
    }
    if (isSet(cancelled))
        return {};
    if (inPathOrder) {
        runStarts.push_back(found.files.size());
        std::string pathA, pathB;
        const auto bytes = [](const WalkedFile& file, std::string& into) {
            into.assign(bytesOf(file.first->path));
            if (!into.ends_with('/'))
                into.push_back('/');
            into.append(file.first->name(file.second));
        };
        const auto before = [&](const WalkedFile& a, const WalkedFile& b) {
            bytes(a, pathA);
            bytes(b, pathB);
            return order.compareBytes(pathA, pathB).value_or(0) < 0;
        };
        for (size_t run = 1; run + 1 < runStarts.size(); ++run)
            std::inplace_merge(found.files.begin(), found.files.begin() + qsizetype(runStarts[run]),
                found.files.begin() + qsizetype(runStarts[run + 1]), before);
        return found;
    }
    found.paths = pathsOf(found.files);
    found.paths.append(pastLimit);
    found.sortedOrder = order.sortedOrder(found.paths);
    return found;
}

} // namespace
} // namespace projectfiles

QStringList enumerateProjectFilePaths(
    const QList<QUrl>& roots, qsizetype limit, const std::atomic<bool>* cancelled)
{
    projectfiles::FoundFiles found = projectfiles::findFiles(roots, limit, cancelled, false);
    if (!found.sortedOrder)
        return projectfiles::pathsOf(found.files);
    projectfiles::permute(found.paths, *found.sortedOrder);
    return std::move(found.paths);
}

namespace projectfiles
{
namespace
{

QList<QUrl> listedUrls(const FoundFiles& found)
{
    QList<QUrl> urls = urlsOf(found.files);
    if (found.sortedOrder) {
        urls.append(urlsOf(found.pastLimit));
        permute(urls, *found.sortedOrder);
    }
    return urls;
}

} // namespace
} // namespace projectfiles

QList<QUrl> enumerateProjectFiles(
    const QList<QUrl>& roots, qsizetype limit, const std::atomic<bool>* cancelled)
{
    return projectfiles::listedUrls(projectfiles::findFiles(roots, limit, cancelled, true));
}

ProjectFileList enumerateProjectFilesForQuickOpen(
    const QList<QUrl>& roots, qsizetype limit, const std::atomic<bool>* cancelled)
{
    const projectfiles::FoundFiles found = projectfiles::findFiles(roots, limit, cancelled, true, true);
    ProjectFileList list;
    list.urls = projectfiles::listedUrls(found);
    // Where the walk read every file of the list, the list is joined from
    // what it read, in the list's order; otherwise (a root that is a file,
    // a root walked again past the limit) it is read from the URLs.
    const auto readByWalk = [](const projectfiles::WalkedFile& file) {
        return qsizetype(file.second) < file.first->quickOpen.size();
    };
    if (!found.pastLimit.isEmpty() || !std::all_of(found.files.begin(), found.files.end(), readByWalk)) {
        list.quickOpen = QuickOpenFiles::prepare(list.urls);
        return list;
    }
    const auto walkedAt = [&](size_t at) {
        const auto& [folder, index] = found.files[found.sortedOrder ? size_t((*found.sortedOrder)[at]) : at];
        return std::pair<QuickOpenFiles::Batch*, uint32_t>(&folder->quickOpen, index);
    };
    list.quickOpen = QuickOpenFiles::joined(list.urls, walkedAt);
    return list;
}

bool walkProjectFiles(const QList<QUrl>& roots, qsizetype limit, int threads,
    const std::function<void(int thread, const QByteArray& path)>& visit, const std::atomic<bool>* cancelled,
    const std::function<bool(int thread, const QByteArray& folder)>& passOver)
{
    using namespace projectfiles;
    qsizetype remaining = limit;
    for (const QUrl& url : roots) {
        const Root root = rootOf(url);
        if (root.kind == Root::Kind::file) {
            if (--remaining < 0)
                return false;
            visit(0, nativeFileName(root.path));
            continue;
        }
        if (root.kind != Root::Kind::folder)
            continue;
        const std::unique_ptr<WalkedFolder> walked = walkedRoot(root.path);
        ParallelWalk walk(remaining, &visit, kSearchThreadName, cancelled, &passOver);
        if (!walk.run(*walked, threads))
            return false;
        remaining -= walk.filesFound();
    }
    return true;
}
