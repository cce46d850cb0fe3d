// One file of a project-wide find searched; see the header.
#include "workspace/ProjectSearchMatching.h"

#include "text/NativeFileNames.h"
#include "workspace/ProjectSearchLines.h"

#include <algorithm>

namespace projectsearch
{

FileMatches searchFile(const QString& path, const ProjectMatcher& matcher, ProjectFileReader& reader,
    qsizetype needed, const std::atomic<bool>* cancelled)
{
    FileMatches file;
    switch (reader.read(path)) {
    case ProjectFileReader::Read::skipped:
        return file;
    case ProjectFileReader::Read::tooLarge:
        file.unsearched = UnsearchedReason::tooLarge;
        return file;
    case ProjectFileReader::Read::ok:
        break;
    }
    const std::string_view bytes = reader.bytes();
    // Plain queries run on any bytes; only a file with a match needs to be
    // looked at as text.
    if (matcher.needsValidText() && !reader.holdsText())
        return file;
    std::vector<size_t> starts;
    const ProjectMatcher::Scan scan = matcher.forEachMatch(
        bytes, reader.scratch,
        [&](const ProjectMatcher::Match& match) {
            starts.push_back(match.start());
            return qsizetype(starts.size()) <= needed
                && !(cancelled && cancelled->load(std::memory_order_relaxed));
        },
        cancelled);
    if (!matcher.needsValidText() && !starts.empty() && !reader.holdsText())
        return file;
    if (scan == ProjectMatcher::Scan::tooComplex)
        file.unsearched = UnsearchedReason::tooComplex;
    file.count = qsizetype(starts.size());
    LineCursor lines(bytes);
    const size_t shown = std::min<size_t>(starts.size(), size_t(std::max<qsizetype>(needed, 0)));
    for (size_t i = 0; i < shown; ++i) {
        ProjectSearchMatch found;
        found.path = path;
        found.line = lines.lineOf(starts[i]);
        found.contextLines = lines.contextOf(found.line);
        file.matches.push_back(std::move(found));
    }
    return file;
}

std::optional<FoundFile> matchWalkedFile(const QByteArray& path, const ProjectMatcher& matcher,
    ProjectFileReader& reader, qsizetype maximum,
    const std::function<qsizetype(const QString&)>& matchesBefore, const std::atomic<bool>* cancelled)
{
    const auto isCancelled = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    FoundFile file;
    switch (reader.read(path.constData())) {
    case ProjectFileReader::Read::skipped:
        return std::nullopt;
    case ProjectFileReader::Read::tooLarge:
        file.unsearched = UnsearchedReason::tooLarge;
        break;
    case ProjectFileReader::Read::ok: {
        if (matcher.needsValidText() && !reader.holdsText())
            return std::nullopt;
        // The blocks are made as the matches are found, as many as the
        // files found before it leave room for, so a file shown is read
        // once; one whose path is shown otherwise (not UTF-8) is read again
        // once its name is known.
        const std::string_view bytes = reader.bytes();
        const std::string_view header(path.constData(), size_t(path.size()));
        LineCursor lines(bytes);
        qsizetype room = -1; // known at the first match
        if (matcher.forEachMatch(
                bytes, reader.scratch,
                [&](const ProjectMatcher::Match& match) {
                    if (++file.count > maximum)
                        return false;
                    if (room < 0) {
                        file.path = fileNameFromNative(path);
                        room = maximum - matchesBefore(file.path);
                    }
                    if (file.count <= room) {
                        appendResultBlock(file.blocks, header, lines, match.start());
                        file.blockEnds.push_back(file.blocks.size());
                    }
                    return !isCancelled();
                },
                cancelled)
            == ProjectMatcher::Scan::tooComplex)
            file.unsearched = UnsearchedReason::tooComplex;
        if (!matcher.needsValidText() && file.count > 0 && !reader.holdsText())
            return std::nullopt;
        break;
    }
    }
    if (file.count == 0 && !file.unsearched)
        return std::nullopt;
    file.nativePath = path;
    if (file.path.isEmpty())
        file.path = fileNameFromNative(path);
    return file;
}

} // namespace projectsearch
