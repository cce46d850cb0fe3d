// Project-wide find, in stages: enumerate (ProjectSearchFiles.h: which
// files a search covers), match (ProjectFileReader.h, ProjectSearchMatching.h,
// ProjectSearchLines.h: each file read and searched, its result blocks made),
// collect (ProjectSearchCollect.h: the files in results order, up to the
// limit) and write (ProjectSearchResults.h: the results text and file),
// joined here by the find bar's search. Everything except the results file
// counter is free of shared state and runs on any thread.
#pragma once

#include "workspace/ProjectFileEnumeration.h"
#include "workspace/ProjectFileReader.h"
#include "workspace/ProjectMatcher.h"
#include "workspace/ProjectSearchCollect.h"
#include "workspace/ProjectSearchFiles.h"
#include "workspace/ProjectSearchLines.h"
#include "workspace/ProjectSearchMatching.h"
#include "workspace/ProjectSearchResults.h"
#include "workspace/ProjectSearchTypes.h"

#include <QString>

namespace projectsearch
{

// The find bar's whole search, as searchProjectFiles, nameFilesForResults
// and formatSearchResults do it over searchableProjectFiles, with the same
// text: every file is searched as the walk finds it, on all cores; only the
// files that matched are put in order at the end; once the files found hold
// more than `limit` matches, the files and folders that sort after them are
// passed over; and each file's blocks are made from its bytes on its own.
// At most `fileLimit` files are searched: with more, the first of them in
// walk order (as the enumeration lists them). Folders sorting wholly past
// the cut are not listed, and their files not counted against the limit.
ProjectSearchReport runProjectSearch(const SearchLocation& place, const ProjectMatcher& matcher,
    const QString& query, const QString& locationText, int limit = kMatchLimit,
    SearchControl* control = nullptr, qsizetype fileLimit = kProjectFileLimit);

} // namespace projectsearch
