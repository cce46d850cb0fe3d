// Which files a project's walk lists, and in which order.
#include "workspace/ProjectFileEnumeration.h"
#include "workspace/ProjectFileIndex.h"
#include "workspace/QuickOpenFiles.h"

#include "ByteNamedProject.h"
#include "ProjectFilesFixture.h"

#include <QCollator>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>

#include <sys/stat.h>

class ProjectFileEnumerationTest : public ProjectFilesFixture
{
};

TEST_F(ProjectFileEnumerationTest, ListsOnlyFilesTheProjectOwns)
{
    makeFolder("p/.git"); // the repository root: no .gitignore above it counts
    write("p/.gitignore", "*.log\n!keep.log\nout/\n*.tmp\n");
    write("p/a.txt");
    write("p/B.txt");
    write("p/c.txt");
    write("p/x.log");
    write("p/keep.log");
    write("p/y.tmp");
    write("p/out/ignored.txt");
    write("p/sub/out"); // a file named like an ignored folder
    write("p/sub/build"); // a file named like a skipped folder
    write("p/sub/.gitignore", "!x.tmp\n");
    write("p/sub/x.tmp");
    write("p/build/skipped.txt");
    write("p/deep/node_modules/skipped.js");
    write("p/.github/hidden.yml");
    write("p/.env");
    write("p/Build/entered.txt"); // another letter case is no skipped name
    write("elsewhere/target.txt");
    ASSERT_TRUE(QFile::link(path("elsewhere/target.txt"), path("p/file-link")));
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("p/folder-link")));
    ASSERT_EQ(mkfifo(QFile::encodeName(path("p/pipe")).constData(), 0600), 0);

    EXPECT_EQ(relative(enumerateProjectFiles({url("p")})),
        (QStringList {"p/a.txt", "p/B.txt", "p/Build/entered.txt", "p/c.txt", "p/keep.log", "p/sub/build",
            "p/sub/out", "p/sub/x.tmp"}));
}

// The same set as `rg --files` on a repository with the .gitignore rules
// people write (rg does not skip the build and tool folders, so the fixture
// has none of them).
TEST_F(ProjectFileEnumerationTest, ListsTheSameFilesAsRipgrep)
{
    const QString ripgrep = QStandardPaths::findExecutable(QStringLiteral("rg"));
    ASSERT_FALSE(ripgrep.isEmpty()) << "rg is missing: scripts/install-deps.sh installs it";
    makeFolder("r/.git");
    write("r/.gitignore", "*.log\n!keep.log\nout/\n/dist/\ndocs/**/*.tmp\n[ab]?.txt\ngen/\n!gen/keep.c\n");
    for (const char* file :
        {"a.txt", "a1.txt", "c1.txt", "x.log", "keep.log", "out/o.c", "sub/out", "dist/d.c", "sub/dist/d.c",
            "docs/x/y/z.tmp", "docs/z.tmp", "z.tmp", "gen/keep.c", "sub/.gitignore", "sub/again.log",
            "sub/deep/b2.txt", "caf\xc3\xa9.txt", "sp ace.c", ".hidden", ".dot/file.c", "empty/"}) {
        if (QByteArray(file).endsWith('/'))
            makeFolder(QStringLiteral("r/") + QString::fromUtf8(file));
        else
            write(QStringLiteral("r/") + QString::fromUtf8(file),
                QByteArray(file).endsWith(".gitignore") ? "!again.log\n/deep/\n" : "x\n");
    }
    QProcess rg;
    rg.start(ripgrep,
        {"--no-config", "--no-ignore-global", "--no-ignore-parent", "--files", QDir::cleanPath(path("r"))});
    ASSERT_TRUE(rg.waitForFinished(60000));
    QStringList theirs;
    for (const QByteArray& line : rg.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            theirs.append(QDir::cleanPath(QString::fromUtf8(line)));
    }
    QStringList ours = enumerateProjectFilePaths({url("r")});
    theirs.sort();
    ours.sort();
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(ours.size(), 9) << ours.join(' ').toStdString();
}

TEST_F(ProjectFileEnumerationTest, RootsThatAreFilesMissingOrLimited)
{
    makeFolder("q/.git");
    write("q/.gitignore", "*.md\n");
    write("q/notes.md");
    for (int i = 0; i < 5; ++i)
        write(QStringLiteral("big/f%1.txt").arg(i));
    write("small/s.txt");

    // A root that is a file is listed even when a .gitignore excludes it.
    EXPECT_EQ(relative(enumerateProjectFiles({url("q/notes.md"), url("missing"), url("small/")})),
        (QStringList {"q/notes.md", "small/s.txt"}));

    // The limit stops the walk: the second root is never reached.
    const QStringList limited = relative(enumerateProjectFiles({url("big"), url("small")}, 3));
    EXPECT_EQ(limited.size(), 3);
    EXPECT_TRUE(limited.filter("big/").size() == 3) << limited.join(' ').toStdString();
}

TEST_F(ProjectFileEnumerationTest, NamesThatAreNotUtf8AreListedByTheirBytesAndIgnoredAsGitDoes)
{
    bytenames::Project project;
    bytenames::makeProject(path("p"), project);
    const auto sorted = [](QStringList paths) {
        paths.sort();
        return paths;
    };
    EXPECT_EQ(sorted(enumerateProjectFilePaths({url("p")})), sorted(project.listed));
    if (const auto ignored = bytenames::ignoredByGit(project.root, project.listed + project.ignored)) {
        EXPECT_EQ(*ignored, QSet<QString>(project.ignored.begin(), project.ignored.end()));
    }

    // Roots whose own names are not UTF-8: a folder (its .gitignore read)
    // and a file.
    const QString folder = bytenames::named(project.root, "dir\xFF");
    EXPECT_EQ(enumerateProjectFilePaths({QUrl::fromLocalFile(folder)}),
        QStringList {bytenames::named(folder, "\xC3.txt")});
    const QString file = bytenames::named(project.root, "\xFF.txt");
    EXPECT_EQ(enumerateProjectFiles({QUrl::fromLocalFile(file)}), QList<QUrl> {QUrl::fromLocalFile(file)});
}

// The listed URLs are made without QUrl::fromLocalFile where a path allows:
// they must be the URLs it makes, on names URLs escape or take apart.
TEST_F(ProjectFileEnumerationTest, ListedUrlsAreTheLocalFileUrlsOfTheirPaths)
{
    for (const char* name : {"plain.c", "sp ace.c", "hash#1.c", "query?.c", "percent%41.c", "percent%.c", "%",
             "br[a]{b}.c", "semi;colon@at:c", "plus+amp&eq=.c", "caf\xc3\xa9.c", "tab\tname", "back\\slash",
             "quote\"'<>|.c", "~tilde", "dir#/x.c", "dir%20/y.c"})
        write(QStringLiteral("u/") + QString::fromUtf8(name));
    ASSERT_TRUE(bytenames::write(bytenames::named(path("u"), "bytes\xff.c"), "x\n"));
    const QList<QUrl> roots {url("u"), url("u/sp ace.c"), url("u/dir%20")};
    const QStringList paths = enumerateProjectFilePaths(roots);
    const QList<QUrl> urls = enumerateProjectFiles(roots);
    ASSERT_EQ(paths.size(), 20);
    ASSERT_EQ(urls.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QUrl expected = QUrl::fromLocalFile(paths[i]);
        EXPECT_EQ(urls[i], expected) << paths[i].toStdString();
        EXPECT_EQ(urls[i].toEncoded(), expected.toEncoded());
        EXPECT_EQ(urls[i].toLocalFile(), paths[i]);
    }
}

// Where the list is sorted as a whole (a name the order table cannot tell,
// a root walked again past the limit), the walk's URLs must follow their
// paths into that order.
TEST_F(ProjectFileEnumerationTest, UrlsTakeThePathsOrderWhereTheWholeListIsSorted)
{
    write(QString::fromUtf8("zz/\xc3\xa9.c"));
    write("zz/b.c");
    write("zz/A/z.c");
    for (int i = 0; i < 5; ++i)
        write(QStringLiteral("aa/f%1.txt").arg(i));
    for (const qsizetype limit : {kProjectFileLimit, qsizetype(5)}) {
        const QList<QUrl> roots {url("zz"), url("aa")};
        const QStringList paths = enumerateProjectFilePaths(roots, limit);
        ASSERT_EQ(paths.size(), std::min<qsizetype>(limit, 8));
        EXPECT_TRUE(paths.first().contains("/aa/f")) << paths.first().toStdString();
        QList<QUrl> expected;
        for (const QString& path : paths)
            expected.append(QUrl::fromLocalFile(path));
        EXPECT_EQ(enumerateProjectFiles(roots, limit), expected) << limit;
    }
}

TEST_F(ProjectFileEnumerationTest, IndexRunCountsWordsAndSkipsAnUnchangedList)
{
    write("r/main.py", "def alpha_beta(): pass\n");
    write("r/notes.txt", "gamma gamma\n");
    LanguageMode python;
    python.id = "python";
    python.extensions = {"py"};
    LanguageMode other;
    other.id = "other";
    other.extensions = {"py", "pyw"};
    const QHash<QString, QString> map = projectfileindex::languageIDsByExtension({python, other});
    EXPECT_EQ(map.value("py"), "other"); // the later mode wins
    EXPECT_EQ(map.value("pyw"), "other");

    const auto list = projectfileindex::listProjectFiles({url("r")});
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(relative(list->urls), (QStringList {"r/main.py", "r/notes.txt"}));
    const WordsByLanguage words = projectfileindex::countCompletionWords(list->urls, {{"py", "python"}});
    EXPECT_EQ(words.value("python").value("alpha_beta"), 1);
    EXPECT_EQ(words.value("text").value("gamma"), 2);

    EXPECT_FALSE(projectfileindex::listProjectFiles({url("r")}, list->urls).has_value());
    write("r/new.txt");
    const auto changed = projectfileindex::listProjectFiles({url("r")}, list->urls);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->urls.size(), 3);
}

TEST(ProjectFileOrder, PathsSortInTheReadersCollationIgnoringCaseThenInPlainOrder)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QList<QUrl> urls;
    for (const char* path : {"/p/zeta.txt", "/p/b.txt", "/p/\xc3\x89mile.txt", "/p/B.txt", "/p/alpha.txt"})
        urls.append(QUrl::fromLocalFile(QString::fromUtf8(path)));
    sortByPath(urls);
    QLocale::setDefault(saved);
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(url.toLocalFile());
    // An accented letter sorts with its base letter, not after "z"; names
    // that differ only in case keep one order whatever order they came in.
    EXPECT_EQ(paths,
        (QStringList {"/p/alpha.txt", "/p/B.txt", "/p/b.txt", QString::fromUtf8("/p/\xc3\x89mile.txt"),
            "/p/zeta.txt"}));
}

TEST_F(ProjectFileEnumerationTest, TheWalkVisitsEachListedFileOnceOnAnyNumberOfThreads)
{
    for (int f = 0; f < 40; ++f)
        write(QStringLiteral("w/d%1/sub/f%2.txt").arg(f % 5).arg(f));
    write("w/top.txt");
    write("w/.hidden/no.txt");
    write("w/build/no.txt");
    write("w/.gitignore", "*.log\n");
    write("w/skip.log");
    write("single.txt");
    const QList<QUrl> roots {url("w"), url("single.txt"), url("missing")};
    const QStringList listed = enumerateProjectFilePaths(roots);
    ASSERT_EQ(listed.size(), 42);
    for (const int threads : {1, 3, 8}) {
        std::mutex lock;
        QStringList visited;
        ASSERT_TRUE(
            walkProjectFiles(roots, kProjectFileLimit, threads, [&](int thread, const QByteArray& path) {
                EXPECT_LT(thread, threads);
                const std::lock_guard<std::mutex> guard(lock);
                visited.append(QString::fromUtf8(path));
            }));
        visited.sort();
        QStringList expected = listed;
        expected.sort();
        EXPECT_EQ(visited, expected) << threads << " threads";
    }
    // More files than the limit: the walk gives up and says so.
    EXPECT_FALSE(walkProjectFiles(roots, 41, 4, [](int, const QByteArray&) {}));
    // A folder passed over is not listed: its files are neither visited
    // nor counted against the limit.
    std::atomic<int> visitedUnderD0 {0};
    EXPECT_TRUE(walkProjectFiles(
        roots, 34, 4,
        [&](int, const QByteArray& path) {
            if (path.contains("/d0/"))
                ++visitedUnderD0;
        },
        nullptr, [](int, const QByteArray& folder) { return folder.endsWith("/d0"); }));
    EXPECT_EQ(visitedUnderD0, 0);
    EXPECT_EQ(enumerateProjectFilePaths(roots, 41).size(), 41);
}

// The same numbers on every run, for generated names.
class SeededNumbers
{
public:
    explicit SeededNumbers(quint32 seed)
        : seed(seed)
    {
    }
    quint32 operator()()
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    }

private:
    quint32 seed;
};

// The order `order` gives the paths.
QStringList sortedByTable(const ProjectPathOrder& order, const QStringList& paths)
{
    QStringList sorted;
    for (const qsizetype index : order.sortedOrder(paths))
        sorted.append(paths[index]);
    return sorted;
}

// The order as the default locale's collation keys give it, the way every
// path was sorted before plain ASCII paths were compared through a table:
// case-insensitive as the locale has it, or, in the C locale, in code
// points of the case-folded text.
QStringList sortedByKeys(const QStringList& paths)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool inC = collator.locale().language() == QLocale::C;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(paths.size()));
    for (const QString& path : paths)
        keys.push_back(collator.sortKey(inC ? path.toCaseFolded() : path));
    std::vector<qsizetype> order(size_t(paths.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byKey = keys[size_t(a)].compare(keys[size_t(b)]);
        return byKey != 0 ? byKey < 0 : paths[a] < paths[b];
    });
    QStringList sorted;
    for (const qsizetype index : order)
        sorted.append(paths[index]);
    return sorted;
}

// The table orders ASCII paths without the collation's data, from ranks
// kept in the code: every printable character, alone, between letters,
// before "/" and before every other character, must rank as the
// collation ranks it, in each locale the table serves.
TEST(ProjectFileOrder, EveryPrintableCharacterRanksAsTheCollationRanksIt)
{
    QStringList paths;
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        const QString character(QChar {c});
        paths << QStringLiteral("/p/") + character << QStringLiteral("/p/a") + character + QStringLiteral("b")
              << QStringLiteral("/p/") + character + QStringLiteral("/x");
        for (char16_t d = 0x20; d < 0x7f; ++d)
            paths << QStringLiteral("/p/") + character + QChar {d};
    }
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        QLocale::setDefault(locale);
        const ProjectPathOrder order;
        EXPECT_EQ(sortedByTable(order, paths), sortedByKeys(paths)) << locale.name().toStdString();
        EXPECT_TRUE(order.compareBytes("/p/a", "/p/b").has_value()) << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

TEST(ProjectFileOrder, TheTableOrdersPathsAsTheirCollationKeysDo)
{
    // Paths built from the characters whose order is in question:
    // punctuation against "/", digits, letters of both cases; with a few
    // that are not ASCII among them.
    const QString alphabet = QStringLiteral("aAbBzZ09_-./ ~#+,()[]{}@!$%&=;'`^yYiIcChHlL");
    SeededNumbers next(12345u);
    QStringList paths;
    for (int i = 0; i < 600; ++i) {
        QString path = QStringLiteral("/p/");
        const int length = 1 + int(next() % 6);
        for (int c = 0; c < length; ++c)
            path.append(alphabet[qsizetype(next() % alphabet.size())]);
        paths.append(path);
    }
    paths.append(
        {QStringLiteral("/p/\u00e9mile"), QStringLiteral("/p/Emile"), QStringLiteral("/p/\u00c9mile"),
            QStringLiteral("/p/zz\u00df"), QString::fromUtf8("/p/caf\xed\xb3\xa9")});
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Danish, QLocale::Denmark),
             QLocale(QLocale::Turkish, QLocale::Turkey), QLocale(QLocale::Czech, QLocale::CzechRepublic)}) {
        QLocale::setDefault(locale);
        const ProjectPathOrder order;
        EXPECT_EQ(sortedByTable(order, paths), sortedByKeys(paths)) << locale.name().toStdString();
        // Bytes compare as their paths do, where the table covers them.
        for (int i = 0; i + 1 < paths.size(); ++i) {
            const QByteArray a = paths[i].toUtf8();
            const QByteArray b = paths[i + 1].toUtf8();
            const std::optional<int> byBytes = order.compareBytes(a.toStdString(), b.toStdString());
            if (byBytes) {
                EXPECT_EQ(*byBytes < 0, order.compare(paths[i], paths[i + 1]) < 0) << a.toStdString();
            }
        }
    }
    QLocale::setDefault(saved);
}

// Paths sort case-insensitively as the user's language has it: in Turkish
// "I" is the capital of dotless "ı" and "İ" that of "i", Czech ranks "ch"
// after "h"; the order is worked out from the locale's collation, which
// needs no locale set up on the machine.
TEST(ProjectFileOrder, PathsSortAsTheUsersLanguageOrdersThem)
{
    const QStringList paths {QStringLiteral("/p/ib"), QStringLiteral("/p/Iz\u00e4"), QStringLiteral("/p/\u0131a"),
        QStringLiteral("/p/\u0130c"), QStringLiteral("/p/ha"), QStringLiteral("/p/ch"), QStringLiteral("/p/ci")};
    const struct {
        QLocale locale;
        QStringList sorted;
    } cases[] = {
        {QLocale(QLocale::Turkish, QLocale::Turkey),
            {QStringLiteral("/p/ch"), QStringLiteral("/p/ci"), QStringLiteral("/p/ha"), QStringLiteral("/p/\u0131a"),
                QStringLiteral("/p/Iz\u00e4"), QStringLiteral("/p/ib"), QStringLiteral("/p/\u0130c")}},
        {QLocale(QLocale::English, QLocale::UnitedStates),
            {QStringLiteral("/p/ch"), QStringLiteral("/p/ci"), QStringLiteral("/p/ha"), QStringLiteral("/p/ib"),
                QStringLiteral("/p/\u0130c"), QStringLiteral("/p/Iz\u00e4"), QStringLiteral("/p/\u0131a")}},
        {QLocale(QLocale::Czech, QLocale::CzechRepublic),
            {QStringLiteral("/p/ci"), QStringLiteral("/p/ha"), QStringLiteral("/p/ch"), QStringLiteral("/p/ib"),
                QStringLiteral("/p/\u0130c"), QStringLiteral("/p/Iz\u00e4"), QStringLiteral("/p/\u0131a")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const ProjectPathOrder order(c.locale);
        EXPECT_EQ(sortedByTable(order, paths), c.sorted);
        // ASCII paths compare as bytes where the collation allows a table.
        const std::optional<int> byBytes = order.compareBytes("/p/Iz", "/p/ib");
        if (c.locale.language() == QLocale::Czech)
            EXPECT_FALSE(byBytes);
        else
            EXPECT_TRUE(byBytes && (*byBytes < 0) == (c.locale.language() == QLocale::Turkish));
    }
}

// The walk hands out each folder's entries in the order their paths sort
// in and merges the roots' runs, sorting the whole list only where its
// table cannot tell: its list must be the sorted one on awkward names.
TEST_F(ProjectFileEnumerationTest, TheListInWalkOrderIsTheSortedList)
{
    // Files and folders side by side from the characters whose order is in
    // question (punctuation against "/", digits), letter case below.
    const QString alphabet = QStringLiteral("ab09_-. ~#+,()@!=y");
    SeededNumbers next(777u);
    for (int i = 0; i < 150; ++i) {
        QString relative = QStringLiteral("t");
        for (int depth = 1 + int(next() % 3); depth > 0; --depth) {
            QString name = QStringLiteral("n");
            for (int c = int(next() % 3); c > 0; --c)
                name.append(alphabet[qsizetype(next() % alphabet.size())]);
            relative += u'/' + name;
            if (QFileInfo(path(relative)).isFile())
                break;
        }
        if (!QFileInfo::exists(path(relative)))
            write(relative);
    }
    for (const char* fixed :
        {"t/m", "t/m-n", "t/m.n", "t/mm/x", "t/m0/x", "t/M1", "t/M/x", "t/Q", "t/q", "t/nb/R"})
        write(fixed);
    const QList<QList<QUrl>> rootSets {{url("t")}, {url("t/n"), url("t"), url("t/m"), url("t/nA")}};
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Turkish, QLocale::Turkey)}) {
        QLocale::setDefault(locale);
        for (const QList<QUrl>& roots : rootSets) {
            const QStringList listed = enumerateProjectFilePaths(roots);
            EXPECT_EQ(listed, sortedByKeys(listed)) << locale.name().toStdString() << " " << roots.size();
        }
        // Where the table cannot tell: folders named alike but for case,
        // whose files interleave, and a name that is not ASCII.
        write("u/Ab/b");
        write("u/aB/a");
        write("u/ab/c");
        write(QString::fromUtf8("u/\xc3\xa9t\xc3\xa9"));
        const QStringList listed = enumerateProjectFilePaths({url("u"), url("t")});
        EXPECT_EQ(listed, sortedByKeys(listed)) << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

TEST(ProjectFileOrder, AFolderSaidToSortPastAPathHoldsNothingThatSortsBeforeIt)
{
    // Folders, the paths under them (a few not ASCII, compared by keys) and
    // the paths they are weighed against, from the characters whose order
    // is in question; some of the latter lie under the folders.
    const QString alphabet = QStringLiteral("aAbBzZ09_-. ~#+,()@!=yYlL");
    SeededNumbers next(4242u);
    const auto word = [&] {
        QString text;
        for (int c = 1 + int(next() % 4); c > 0; --c)
            text.append(alphabet[qsizetype(next() % alphabet.size())]);
        return text;
    };
    QStringList folders;
    for (int i = 0; i < 40; ++i)
        folders.append(QStringLiteral("/p/") + word());
    QStringList others;
    for (int i = 0; i < 60; ++i)
        others.append(QStringLiteral("/p/") + word());
    for (int i = 0; i < 40; ++i)
        others.append(folders[i] + (i % 2 ? QStringLiteral("/") : QString()) + word());
    const QLocale saved;
    int passed = 0; // where the table covers the locale
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Danish, QLocale::Denmark),
             QLocale(QLocale::Turkish, QLocale::Turkey)}) {
        QLocale::setDefault(locale);
        const ProjectPathOrder order;
        for (const QString& folder : folders) {
            QStringList under;
            for (int i = 0; i < 30; ++i)
                under.append(folder + QStringLiteral("/") + word());
            under.append({folder + QStringLiteral("/\u00e9"), folder + QStringLiteral("/\u00df/x")});
            for (const QString& other : others) {
                if (!order.everyPathUnderSortsAfter(folder.toStdString(), other.toStdString()))
                    continue;
                ++passed;
                for (const QString& path : under)
                    EXPECT_GT(order.compare(path, other), 0)
                        << path.toStdString() << " " << other.toStdString();
            }
            // Nothing is said of a path under the folder itself.
            EXPECT_FALSE(order.everyPathUnderSortsAfter(folder.toStdString(), under.front().toStdString()));
        }
    }
    QLocale::setDefault(saved);
    EXPECT_GT(passed, 200);
}

// Quick open's reading of the list, made by the walking threads as they
// list each folder and joined in the list's order, must match and rank
// every file as the same list read afterwards from its URLs: on names whose
// case, length in characters or place in the order is awkward, in a list
// the walk sorted and in one sorted as a whole, under a Turkish collation
// too; hidden and ignored files are in neither.
TEST_F(ProjectFileEnumerationTest, QuickOpensReadingMadeByTheWalkIsTheListReadFromItsUrls)
{
    makeFolder("p/.git");
    write("p/.gitignore", "*.log\n");
    const QString longName = QString(200, u'L') + QStringLiteral(".c");
    for (const QString& folder : {QStringLiteral("p/ascii"), QStringLiteral("p/ascii/Deep/er")}) {
        for (const QString& name :
            {QStringLiteral("Makefile"), QStringLiteral("makefile."), QStringLiteral("ID.c"),
                QStringLiteral("id.c"), QStringLiteral("Index.c"), QStringLiteral("a b.c"),
                QStringLiteral("x.tar.gz"), QStringLiteral("%41.c"), QStringLiteral("q#.c"),
                QStringLiteral("x.c"), QStringLiteral(".hidden.c"), QStringLiteral("kept.log"), longName})
            write(folder + u'/' + name);
    }
    for (const QString& name : {QStringLiteral("\u0130ndex.c"), QStringLiteral("\u0131ndex.c"),
             QStringLiteral("index.c"), QStringLiteral("Cafe\u0301.c"), QStringLiteral("Caf\u00e9.c"),
             QStringLiteral("STRASSE.c"), QStringLiteral("Stra\u00dfe.c"), QStringLiteral("\U0001F642.c"),
             QStringLiteral("\u00dcn\u00ef/x.c"), QStringLiteral("ascii2/y.c")})
        write(QStringLiteral("p/other/") + name);

    const QStringList queries {QStringLiteral("c"), QStringLiteral("makefile"), QStringLiteral("id"),
        QStringLiteral("i"), QStringLiteral("\u0131"), QStringLiteral("i\u0307"), QStringLiteral("caf"),
        QStringLiteral("\u00e9"), QStringLiteral("e\u0301"), QStringLiteral("strasse"),
        QStringLiteral("\u00df"), QStringLiteral("tar"), QStringLiteral("x"), QStringLiteral("x.tar"),
        QStringLiteral("a b"), QStringLiteral("%41"), QStringLiteral("deep c"), QStringLiteral("llll"),
        QStringLiteral("\u00fcn\u00ef"), QStringLiteral("\U0001F642"), QStringLiteral("log"),
        QStringLiteral("hidden")};
    const QList<QList<QUrl>> rootSets {{url("p/ascii")}, {url("p/ascii/Deep"), url("p/ascii")}, {url("p")},
        {url("p/other"), url("p/ascii")}};
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Turkish, QLocale::Turkey)}) {
        QLocale::setDefault(locale);
        for (const QList<QUrl>& roots : rootSets) {
            const std::string where
                = locale.name().toStdString() + " " + relative(roots).join(' ').toStdString();
            const ProjectFileList list = enumerateProjectFilesForQuickOpen(roots);
            ASSERT_EQ(list.urls, enumerateProjectFiles(roots)) << where;
            ASSERT_EQ(list.quickOpen->urls, list.urls) << where;
            EXPECT_TRUE(relative(list.urls).filter(QStringLiteral(".log")).isEmpty()) << where;
            EXPECT_TRUE(relative(list.urls).filter(QStringLiteral(".hidden")).isEmpty()) << where;
            const std::shared_ptr<const QuickOpenFiles> plain = QuickOpenFiles::prepare(list.urls);
            for (const QString& query : queries) {
                const QStringList tokens = query.toLower().split(u' ', Qt::SkipEmptyParts);
                EXPECT_EQ(list.quickOpen->ranked(tokens), plain->ranked(tokens))
                    << where << " " << query.toStdString();
                for (qsizetype i = 0; i < list.urls.size(); ++i)
                    EXPECT_EQ(list.quickOpen->score(i, tokens), plain->score(i, tokens))
                        << where << " " << query.toStdString() << " "
                        << relative({list.urls[i]})[0].toStdString();
            }
        }
    }
    QLocale::setDefault(saved);
}
