// The project file: the exact text the writer produces, what the reader
// tolerates and refuses, and that a written project reads back.
#include "project/ProjectStore.h"

#include "../support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Builds a session tab from the given values; fields not passed here, such as the disk date, disk
// size and invalid bytes, keep the defaults of ProjectSessionTab, and leaving out the unsaved text
// makes a tab with no unsaved text.
ProjectSessionTab tab(std::optional<QString> path, qsizetype location, qsizetype length, double scroll,
    std::optional<QString> unsaved = std::nullopt)
{
    ProjectSessionTab made;
    made.path = std::move(path);
    made.selectionLocation = location;
    made.selectionLength = length;
    made.scrollY = scroll;
    made.unsavedText = std::move(unsaved);
    return made;
}

// A parse failure is recorded without stopping the test, with the reader's own description. A
// default project is then returned, so later expectations fail instead of dereferencing an empty
// optional.
TollveraProject parsed(const QString& text)
{
    const ProjectLoadResult result = ProjectStore::parse(text);
    EXPECT_TRUE(result.ok()) << result.errorDescription.toStdString();
    return result.project.value_or(TollveraProject {});
}

} // namespace

TEST(ProjectStoreWriter, EmptyProjectIsThreeLines)
{
    // Even an empty project writes the folders list, because the reader refuses text that has none
    // (see RefusesTextThatIsNoProject).
    EXPECT_EQ(ProjectStore::serialize({}), QStringLiteral("{\n  folders: []\n}\n"));
}

TEST(ProjectStoreWriter, FullProjectText)
{
    TollveraProject project;
    project.folders = {QUrl::fromLocalFile("/src/app"), QUrl::fromLocalFile("/src/lib dir")};
    // Split fractions are written with four decimals, so 0.62346 becomes 0.6235 and -1 becomes
    // -1.0000.
    project.terminalSplitFractions = {0.62346, -1};
    project.terminalTabNames = {{"zsh", ""}, {""}, {"logs"}};
    // The directory list has one column while the names have three, so only column 0 gets a dirs
    // key; columns 1 and 2 have none.
    project.terminalTabDirectories = {{"/src/app", ""}}; // shorter than the names
    project.terminalTabSwatches = {{"", ""}, {"", ""}, {"red"}}; // column 0: all empty
    // Column 0 has an empty history list and writes no history key. The newline in column 1's
    // history is written as the two characters backslash and n.
    project.terminalTabHistories = {{}, {"$ ls\n"}};
    project.editorBackgrounds = {"", "blue"};
    // The session with no tabs is still written here, because another session has tabs. Compare
    // "sessions without tabs" below, where nothing is written. Scroll keeps one decimal (120.26
    // becomes 120.3), and a tab with no path writes no path key.
    project.editorSessions = {
        {0, {}},
        {1, {tab("/src/app/main.cpp", 10, 2, 120.26), tab(std::nullopt, 0, 0, 0, "draft \"x\"")}},
    };
    EXPECT_EQ(ProjectStore::serialize(project),
        QStringLiteral(
            "{\n"
            "  folders: [\"/src/app\" \"/src/lib dir\"]\n"
            "  terminalSplits: [0.6235 -1.0000]\n"
            "  terminalTabs: [\n"
            "    {names: [\"zsh\" \"\"] dirs: [\"/src/app\" \"\"]}\n"
            "    {names: [\"\"] history: [\"$ ls\\n\"]}\n"
            "    {names: [\"logs\"] swatches: [\"red\"]}\n"
            "  ]\n"
            "  editorBackgrounds: [\"\" \"blue\"]\n"
            "  session: {\n"
            "    editors: [\n"
            "      {active: 0 tabs: [\n"
            "      ]}\n"
            "      {active: 1 tabs: [\n"
            "        {path: \"/src/app/main.cpp\" selectionLocation: 10 selectionLength: 2 scroll: 120.3}\n"
            "        {selectionLocation: 0 selectionLength: 0 scroll: 0.0 modified: \"draft \\\"x\\\"\"}\n"
            "      ]}\n"
            "    ]\n"
            "  }\n"
            "}\n"));
}

// Each case expects the folders line, then at most one block, then the closing brace.
TEST(ProjectStoreWriter, OptionalBlocksAppearOnlyWithContent)
{
    struct Case {
        const char* name;
        TollveraProject project;
        const char* expectedLine; // nullptr: only the folders line is written
    };
    // A single tab whose name, directory and history are all empty writes no terminalTabs block.
    // Two unnamed tabs do write one, so the tab count still reads back.
    TollveraProject oneUnnamedTab;
    oneUnnamedTab.terminalTabNames = {{""}};
    oneUnnamedTab.terminalTabDirectories = {{""}};
    oneUnnamedTab.terminalTabHistories = {{""}};
    TollveraProject twoUnnamedTabs;
    twoUnnamedTabs.terminalTabNames = {{"", ""}};
    TollveraProject emptyBackgrounds;
    emptyBackgrounds.editorBackgrounds = {"", ""};
    TollveraProject sessionsWithoutTabs;
    sessionsWithoutTabs.editorSessions = {{2, {}}, {0, {}}};
    const Case cases[] = {
        {"one tab without a name", oneUnnamedTab, nullptr},
        {"two tabs without names", twoUnnamedTabs, "  terminalTabs: [\n    {names: [\"\" \"\"]}\n  ]\n"},
        {"empty backgrounds", emptyBackgrounds, nullptr},
        {"sessions without tabs", sessionsWithoutTabs, nullptr},
    };
    // The expected text is the folders line, then the case's block (empty when nullptr), then the
    // closing brace.
    for (const Case& c : cases) {
        const QString expected = QStringLiteral("{\n  folders: []\n")
            + QString::fromUtf8(c.expectedLine ? c.expectedLine : "") + QStringLiteral("}\n");
        EXPECT_EQ(ProjectStore::serialize(c.project), expected) << c.name;
    }
}

TEST(ProjectStoreWriter, QuotesStringsAsCSONLiterals)
{
    const std::pair<QString, QString> cases[] = {
        {"", "\"\""},
        {"a\\b\"c", "\"a\\\\b\\\"c\""},
        {"\r\n\t", "\"\\r\\n\\t\""},
        {QString(QChar(0)) + QChar(0x1b) + QChar(0x1f), "\"\\u0000\\u001b\\u001f\""},
        {QString(QChar(0x7f)) + QString::fromUtf8("é😀") + QChar(0x2028),
            QString("\"") + QChar(0x7f) + QString::fromUtf8("é😀") + QChar(0x2028) + "\""},
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(ProjectStore::quoteCSONString(text), literal) << text.toStdString();
}

// Non-finite values must still produce text the reader accepts: NaN and infinite split fractions
// come back as -1, and a NaN scroll comes back as 0.0.
TEST(ProjectStoreWriter, NonFiniteNumbersStillWriteAReadableFile)
{
    TollveraProject project;
    project.terminalSplitFractions = {std::nan(""), std::numeric_limits<double>::infinity()};
    project.editorSessions = {{0, {tab("/a", 0, 0, std::nan(""))}}};
    const TollveraProject back = parsed(ProjectStore::serialize(project));
    EXPECT_EQ(back.terminalSplitFractions, (std::vector<double> {-1, -1}));
    ASSERT_EQ(back.editorSessions.size(), 1u);
    EXPECT_EQ(back.editorSessions[0].tabs.at(0).scrollY, 0.0);
}

TEST(ProjectStoreRoundTrip, SavedProjectLoadsBackWithRoundedNumbers)
{
    // This text gathers everything the writer must escape or keep literal: quotes, backslash, CR
    // LF, tab, NUL, ESC, DEL, U+2028, text outside the BMP, and the sequences ${x}, #{y} and "#
    // z". The reader must not take those sequences as anything but string content.
    const QString awkward = QStringLiteral("line \"one\"\\\r\n\ttwo") + QChar(0) + QChar(0x1b)
        + QStringLiteral("[31m") + QChar(0x7f) + QChar(0x2028) + QString::fromUtf8("é😀 ${x} #{y} # z");
    TollveraProject project;
    project.folders = {QUrl::fromLocalFile("/home/u/project one"), QUrl::fromLocalFile("/tmp/é")};
    project.terminalSplitFractions = {0.123456, -1};
    project.terminalTabNames = {{"one", "two"}, {"solo"}};
    project.terminalTabDirectories = {{"/a", ""}, {""}};
    project.terminalTabSwatches = {{"", "green"}, {""}};
    project.terminalTabHistories = {{awkward, ""}, {""}};
    project.editorBackgrounds = {"", "blue"};
    // A negative selection location and a negative scroll are stored and read back as they are.
    project.editorSessions = {{0, {}},
        {1,
            {tab("/home/u/a.cpp", 4, 3, 10.04), tab(std::nullopt, 1, 0, 0, awkward),
                tab("/b", -2, 9, -0.5)}}};

    QTemporaryDir folder;
    const QString path = folder.filePath("project.tollveracode");
    const ProjectSaveResult saved = ProjectStore::save(project, path);
    ASSERT_TRUE(saved.ok) << saved.errorDescription.toStdString();
    // The 20 lines are: the braces, folders, splits, the terminal block (opener, two tabs,
    // closer), backgrounds, session and editors openers, the two editors with three tabs, and the
    // closers. A raw CR or LF from the awkward text would raise the count.
    EXPECT_EQ(
        ProjectStore::serialize(project).count(QLatin1Char('\n')), 20); // the awkward text stays on one line

    const ProjectLoadResult loaded = ProjectStore::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.errorDescription.toStdString();
    // The expected project differs from the saved one only by the writer's rounding: 0.123456
    // becomes 0.1235 and 10.04 becomes 10.0. Column 1 of the swatches, histories and directories
    // holds only "" and so is never written.
    TollveraProject expected = project;
    expected.terminalSplitFractions = {0.1235, -1};
    expected.terminalTabSwatches = {{"", "green"}, {}}; // an all-empty part of a column reads as empty
    expected.terminalTabHistories = {{awkward, ""}, {}};
    expected.terminalTabDirectories = {{"/a", ""}, {}};
    expected.editorSessions[1].tabs[0].scrollY = 10.0;
    EXPECT_EQ(*loaded.project, expected);
}

TEST(ProjectStoreRoundTrip, UnsavedTextKeepsItsInvalidBytesAndMalformedOnesReadAsUnknown)
{
    TollveraProject project;
    // The replacement characters sit at positions 1 and 3 of the text, which are the positions the
    // invalid-byte entries name.
    ProjectSessionTab kept = tab("/a.txt", 0, 0, 0, QString::fromUtf8("x\xEF\xBF\xBDy\xEF\xBF\xBD"));
    kept.unsavedInvalidBytes = std::vector<Utf8InvalidSequence> {{1, "\xE9"}, {3, QByteArray("\xC0\xAF")}};
    ProjectSessionTab none = tab("/b.txt", 0, 0, 0, QStringLiteral("plain"));
    // An empty list of invalid bytes is different from having none, and the round trip must keep
    // it empty rather than unset.
    none.unsavedInvalidBytes = std::vector<Utf8InvalidSequence> {};
    project.editorSessions = {{0, {kept, none}}};
    const ProjectLoadResult loaded = ProjectStore::parse(ProjectStore::serialize(project));
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(*loaded.project, project);

    // Each string is an invalidBytes value the reader cannot use. It must leave the tab's invalid
    // bytes unset, while the rest of the tab and the file still load.
    for (const char* bad : {"1:e", "x:e9", "-1:e9", "2:zz", "3"}) {
        const QString text
            = QStringLiteral("{folders: [] session: {editors: [{active: 0 tabs: [{path: \"/a\" "
                             "invalidBytes: \"%1\" modified: \"t\"}]}]}}")
                  .arg(QLatin1String(bad));
        const TollveraProject read = parsed(text);
        ASSERT_EQ(read.editorSessions.size(), 1u);
        EXPECT_FALSE(read.editorSessions[0].tabs.at(0).unsavedInvalidBytes.has_value()) << bad;
    }
}

// Blocks holding only empty values are not written, so they read back as empty: one unnamed tab,
// two empty backgrounds, and a session with no tabs.
TEST(ProjectStoreRoundTrip, OmittedBlocksReadAsEmptyLists)
{
    TollveraProject project;
    project.folders = {QUrl::fromLocalFile("/x")};
    project.terminalTabNames = {{""}};
    project.editorBackgrounds = {"", ""};
    project.editorSessions = {{0, {}}};
    TollveraProject expected;
    expected.folders = project.folders;
    EXPECT_EQ(parsed(ProjectStore::serialize(project)), expected);
}

// Parse errors report a 1-based line and column plus the reason. Structural problems add a suffix
// with no position. A folders key that is missing, is not a list, or holds any non-string gives
// MissingFolders.
TEST(ProjectStoreReader, RefusesTextThatIsNoProject)
{
    const QString unparseable = QStringLiteral("The project file could not be parsed");
    const QString noFolders = QStringLiteral("The project file has no folders list");
    struct Case {
        const char* text;
        ProjectStoreError error;
        QString description;
    };
    const Case cases[] = {
        {"", ProjectStoreError::Unparseable, unparseable + " at line 1, column 1: expected value"},
        {"just some prose, not a project", ProjectStoreError::Unparseable,
            unparseable + " at line 1, column 6: expected end of input"},
        {"[\"/a\"]", ProjectStoreError::Unparseable, unparseable + ": the top level is not an object"},
        {"{\n  folders: [\"/a\"]\n", ProjectStoreError::Unparseable,
            unparseable + " at line 3, column 1: expected '}'"},
        {"{}", ProjectStoreError::MissingFolders, noFolders},
        {"{folders: [1]}", ProjectStoreError::MissingFolders, noFolders},
        {"{folders: [\"/a\" 2]}", ProjectStoreError::MissingFolders, noFolders},
        {"{folders: \"/a\"}", ProjectStoreError::MissingFolders, noFolders},
        {"{session: {editors: []}}", ProjectStoreError::MissingFolders, noFolders},
    };
    for (const Case& c : cases) {
        const ProjectLoadResult result = ProjectStore::parse(QString::fromUtf8(c.text));
        EXPECT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error, c.error) << c.text;
        EXPECT_EQ(result.errorDescription, c.description) << c.text;
    }
    // The bare descriptions are the prefixes that the positioned messages above extend.
    EXPECT_EQ(projectStoreErrorDescription(ProjectStoreError::Unparseable), unparseable);
    EXPECT_EQ(projectStoreErrorDescription(ProjectStoreError::MissingFolders), noFolders);
}

TEST(ProjectStoreReader, ToleratesMalformedParts)
{
    // The text has a comment line, an unknown key and wrong types throughout; none of this may
    // reject the file.
    const TollveraProject project = parsed(QStringLiteral(
        "# hand-edited\n"
        "{folders: [] extra: {nested: true}\n"
        "  terminalSplits: [0.5 \"x\" 1 null]\n"
        "  terminalTabs: [\"broken\" {names: [\"a\" 3 \"\"] dirs: \"/not/a/list\"} {history: [\"h\"]}]\n"
        "  editorBackgrounds: [\"red\" 4 \"\"]\n"
        "  session: {editors: [\n"
        "    7\n"
        "    {active: 2.9 tabs: [\"not a tab\" {path: 5 selectionLocation: -3.7 scroll: \"high\" modified: "
        "\"m\"}"
        " {selectionLength: 1e300 selectionLocation: -1e300}]}\n"
        "    {active: 1e99 tabs: {}}\n"
        "  ]}\n"
        "}\n"));
    EXPECT_TRUE(project.folders.isEmpty());
    // Non-numbers in the split list are dropped, not replaced; 1 is kept as it is.
    EXPECT_EQ(project.terminalSplitFractions, (std::vector<double> {0.5, 1}));
    // A column that is not a dictionary keeps its place with empty lists.
    EXPECT_EQ(project.terminalTabNames, (std::vector<QStringList> {{}, {"a", ""}, {}}));
    // The names list sets the column count to three. A dirs value that is not a list gives column
    // 1 empty directories, and columns without the key stay empty.
    EXPECT_EQ(project.terminalTabDirectories, (std::vector<QStringList> {{}, {}, {}}));
    EXPECT_EQ(project.terminalTabSwatches, (std::vector<QStringList> {{}, {}, {}}));
    EXPECT_EQ(project.terminalTabHistories, (std::vector<QStringList> {{}, {}, {"h"}}));
    // The number 4 is dropped from the backgrounds, while the empty string keeps its place.
    EXPECT_EQ(project.editorBackgrounds, (QStringList {"red", ""}));

    ASSERT_EQ(project.editorSessions.size(), 3u);
    // A non-dictionary editor entry still takes a session slot, as a default session; a
    // non-dictionary tab entry is skipped instead.
    EXPECT_EQ(project.editorSessions[0], ProjectEditorSession {});
    const ProjectEditorSession& second = project.editorSessions[1];
    EXPECT_EQ(second.activeTabIndex, 2); // cut toward zero
    ASSERT_EQ(second.tabs.size(), 2u); // the string element is skipped
    // A numeric path reads as no path, -3.7 is cut to -3, a missing length reads as 0, and a
    // string scroll reads as 0.
    EXPECT_EQ(second.tabs[0], tab(std::nullopt, -3, 0, 0, "m"));
    // Values beyond the integer type saturate at its limits instead of overflowing; the same holds
    // for the int active index below.
    EXPECT_EQ(second.tabs[1].selectionLength, std::numeric_limits<qsizetype>::max());
    EXPECT_EQ(second.tabs[1].selectionLocation, std::numeric_limits<qsizetype>::min());
    EXPECT_EQ(project.editorSessions[2].activeTabIndex, std::numeric_limits<int>::max());
    EXPECT_TRUE(project.editorSessions[2].tabs.empty());
}

// A missing file and a file that is not UTF-8 both fail with no ProjectStoreError set but with a
// non-empty description. A leading UTF-8 byte order mark is skipped. Saving into a directory that
// does not exist fails with a reason.
TEST(ProjectStoreFiles, ReadAndWriteFailuresCarryTheReason)
{
    QTemporaryDir folder;
    const ProjectLoadResult missing = ProjectStore::load(folder.filePath("absent.tollveracode"));
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.error.has_value());
    EXPECT_FALSE(missing.errorDescription.isEmpty());

    const QString latin1 = folder.filePath("latin1.tollveracode");
    ASSERT_TRUE(testsupport::writeFile(latin1, "{folders: [\"/caf\xe9\"]}"));
    const ProjectLoadResult notUtf8 = ProjectStore::load(latin1);
    EXPECT_FALSE(notUtf8.ok());
    EXPECT_FALSE(notUtf8.error.has_value());
    EXPECT_FALSE(notUtf8.errorDescription.isEmpty());

    const QString withMark = folder.filePath("bom.tollveracode");
    ASSERT_TRUE(testsupport::writeFile(withMark, "\xef\xbb\xbf{folders: [\"/a\"]}"));
    const ProjectLoadResult marked = ProjectStore::load(withMark);
    ASSERT_TRUE(marked.ok()) << marked.errorDescription.toStdString();
    EXPECT_EQ(marked.project->folders, (QList<QUrl> {QUrl::fromLocalFile("/a")}));

    const ProjectSaveResult noFolder = ProjectStore::save({}, folder.filePath("gone/project.tollveracode"));
    EXPECT_FALSE(noFolder.ok);
    EXPECT_FALSE(noFolder.errorDescription.isEmpty());
}

// The old file is longer than the new text, so any leftover tail would show in the bytes read
// back.
TEST(ProjectStoreFiles, SaveReplacesTheWholeFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("project.tollveracode");
    ASSERT_TRUE(testsupport::writeFile(path, QByteArray(4096, 'x')));
    TollveraProject project;
    project.folders = {QUrl::fromLocalFile("/a")};
    ASSERT_TRUE(ProjectStore::save(project, path).ok);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("{\n  folders: [\"/a\"]\n}\n"));
}

TEST(ProjectStoreSessions, UnsavedTabsKeepTheFilesDateAndSizeExactly)
{
    // Nanoseconds since the epoch do not fit a double: they must come back
    // to the unit, or every restore would see a changed file.
    ProjectSessionTab unsaved = tab("/a.txt", 0, 0, 0, "draft");
    unsaved.diskDate = 1797292800123456789;
    unsaved.diskSize = 5;
    TollveraProject project;
    project.editorSessions = {{0, {unsaved, tab("/b.txt", 0, 0, 0)}}};
    const QString text = ProjectStore::serialize(project);
    EXPECT_TRUE(
        text.contains(QStringLiteral("{path: \"/a.txt\" selectionLocation: 0 selectionLength: 0 scroll: 0.0 "
                                     "diskDate: 1797292800123456789 diskSize: 5 modified: \"draft\"}")))
        << text.toStdString();
    EXPECT_EQ(parsed(text), project);

    // Older files have no such keys; a tab without unsaved text and values
    // that are not whole numbers carry none.
    const TollveraProject read
        = parsed(QStringLiteral("{folders: [] session: {editors: [{active: 0 tabs: ["
                                "{path: \"/old\" modified: \"x\"} {path: \"/saved\" diskDate: 7 diskSize: 1}"
                                " {path: \"/odd\" diskDate: 1.5 diskSize: \"9\" modified: \"y\"}]}]}}"));
    // Each of the three tabs read must have neither value: one has no keys, one has no unsaved
    // text, and one has values that are not whole numbers.
    for (const ProjectSessionTab& stored : read.editorSessions.at(0).tabs) {
        EXPECT_FALSE(stored.diskDate.has_value()) << stored.path->toStdString();
        EXPECT_FALSE(stored.diskSize.has_value()) << stored.path->toStdString();
    }
}
