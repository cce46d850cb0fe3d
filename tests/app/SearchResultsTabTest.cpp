// A project search's results file opens as a results tab whose header and
// quoted lines open their file at the matched line; the same name elsewhere
// is an ordinary file.
#include "app/EditorMainWindow.h"
#include "editor/CodeEditorView.h"
#include "editor/EditorTab.h"
#include "editor/TempFolder.h"
#include "editor/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace
{

TEST(SearchResultsTab, AResultsFileOfTheTemporaryFolderLeadsToItsMatches)
{
    QTemporaryDir project;
    const QString source = QDir(project.path()).filePath(QStringLiteral("a.c"));
    testsupport::writeFile(source, "one\ntwo\nneedle\nfour\n");
    // The results text has a summary line, a location line, then a "path:line:" header and
    // numbered quoted lines, with ">" marking the match.
    const QByteArray results = "=== 1 matches in 1 files for \"needle\"\n=== Location: \n\n" + source.toUtf8()
        + ":3:\n      1: one\n      2: two\n>     3: needle\n      4: four\n\n";
    const std::optional<QString> folder = tempfolder::privateTemporaryFolder();
    ASSERT_TRUE(folder);
    const QString resultsPath = QDir(*folder).filePath(QStringLiteral("find-results-7.txt"));
    ASSERT_TRUE(testsupport::writeFile(resultsPath, results));
    // A file with the same name outside the private temporary folder must open as an ordinary
    // file.
    const QString lookalike = QDir(project.path()).filePath(QStringLiteral("find-results-7.txt"));
    ASSERT_TRUE(testsupport::writeFile(lookalike, results));

    PreferencesStore preferences;
    preferences.loadAtLaunch();
    EditorMainWindow window(preferences);
    window.openPaths({lookalike});
    CodeEditorView* editor = window.editor();
    EXPECT_FALSE(editor->activeTab().isSearchResults);

    window.openPaths({resultsPath});
    ASSERT_TRUE(editor->activeTab().isSearchResults);
    const qsizetype quotedLine = editor->textView->string().indexOf(QStringLiteral("      2: two"));
    ASSERT_TRUE(editor->openSearchResult(quotedLine));
    EXPECT_EQ(editor->activeDocument().url().toLocalFile(), source);
    EXPECT_EQ(editor->textView->selectedRange(), (TextRange {4, 3}));
}

} // namespace
