// Language modes: building a mode from its file, the user's file over the
// bundled one, and the mode of a file by extension.
#include "settings/LanguageMode.h"
#include "settings/PreferencesStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{

// Parses with the store's CSON reader and builds a mode. If the dictionary yields no mode, a
// default LanguageMode comes back, so the field checks fail instead of the test stopping.
LanguageMode modeFrom(const char* cson)
{
    const auto value = PreferencesStore::parseCSON(QString::fromUtf8(cson));
    EXPECT_TRUE(value.has_value()) << cson;
    return LanguageMode::initFromDictionary(value->toMap()).value_or(LanguageMode());
}

// Writes the bytes into the user's mode file for id. The URL is dereferenced at once, so id must
// be one the store accepts.
void writeUserMode(const char* id, const QByteArray& bytes)
{
    ASSERT_TRUE(testsupport::writeFile(*PreferencesStore::userLanguageModeURL(QLatin1String(id)), bytes));
}

// Searches the store's modes by id, one by one. It returns a pointer into the store's list, or
// null when no mode has that id.
const LanguageMode* findMode(const PreferencesStore& store, const QString& id)
{
    for (const LanguageMode& mode : store.languageModes) {
        if (mode.id == id)
            return &mode;
    }
    return nullptr;
}

} // namespace

TEST(LanguageMode, FromDictionaryReadsEachField)
{
    // The dictionary fills each field, including two line comments and two block comment entries.
    const LanguageMode mode = modeFrom(
        "{id: demo extensions: [DEMO, d] keywords: [If, then] types: [Int] lineComments: [\"//\" \"#\"] "
        "strings: [\"'\"] punctuation: \"{}\" blockComments: [[\"/*\" \"*/\"] [\"<!--\"]]}");
    EXPECT_EQ(mode.id, QStringLiteral("demo"));
    // When no name is given, the name is the id.
    EXPECT_EQ(mode.name, QStringLiteral("demo"));
    // Extensions and types are lower-cased ("DEMO" becomes "demo", "Int" becomes "int"), while
    // keywords keep their case ("If").
    EXPECT_EQ(mode.extensions, (QSet<QString> {QStringLiteral("demo"), QStringLiteral("d")}));
    EXPECT_EQ(mode.keywords, (QSet<QString> {QStringLiteral("If"), QStringLiteral("then")}));
    EXPECT_EQ(mode.types, QSet<QString> {QStringLiteral("int")});
    EXPECT_EQ(mode.lineComments, (QStringList {QStringLiteral("//"), QStringLiteral("#")}));
    EXPECT_EQ(mode.stringDelimiters, QStringList {QStringLiteral("'")});
    EXPECT_EQ(mode.punctuation, QStringLiteral("{}"));
    // The entry with only an opening delimiter is dropped, and the complete pair is kept.
    EXPECT_EQ(mode.blockComments, (QList<BlockComment> {{QStringLiteral("/*"), QStringLiteral("*/")}}));
}

TEST(LanguageMode, DefaultsForAbsentOrMistypedFields)
{
    // Several fields have the wrong type, to check the default each one falls back to.
    const LanguageMode mode
        = modeFrom("{id: x name: 3 extensions: \"x\" strings: [] blockComments: [[\"/*\" \"*/\"] 5]}");
    // A name that is not a string falls back to the id.
    EXPECT_EQ(mode.name, QStringLiteral("x"));
    // Extensions given as a string, not a list, leave the set empty.
    EXPECT_TRUE(mode.extensions.isEmpty());
    // An empty strings list gives the default delimiter, the double quote.
    EXPECT_EQ(mode.stringDelimiters, QStringList {QStringLiteral("\"")});
    // With no punctuation field, the mode gets this default set of operator characters.
    EXPECT_EQ(mode.punctuation, QStringLiteral("{}[]();:,.+-*/%=<>!&|^~?"));
    // Here a non-list element leaves no block comments at all, even though a well-formed pair
    // comes before it.
    EXPECT_TRUE(mode.blockComments.isEmpty());
    // The id must be a string. A non-string id or an empty dictionary gives no mode.
    EXPECT_FALSE(LanguageMode::initFromDictionary({{QStringLiteral("id"), 5}}).has_value());
    EXPECT_FALSE(LanguageMode::initFromDictionary({}).has_value());
}

TEST(LanguageMode, TableAndPlainText)
{
    // The table holds 20 modes, from cpp to toml, in a fixed order.
    ASSERT_EQ(LanguageMode::modeTable().size(), 20);
    EXPECT_EQ(LanguageMode::modeTable().first().id, QStringLiteral("cpp"));
    EXPECT_EQ(LanguageMode::modeTable().last().id, QStringLiteral("toml"));
    // displayNameForID gives the table's display name. An id not in the table, such as "text",
    // comes back unchanged.
    EXPECT_EQ(LanguageMode::displayNameForID(QStringLiteral("csharp")), QStringLiteral("C#"));
    EXPECT_EQ(LanguageMode::displayNameForID(QStringLiteral("text")), QStringLiteral("text"));
    // Plain text has no string delimiters and no punctuation, so nothing in it is treated as a
    // string or an operator.
    const LanguageMode& text = LanguageMode::plainText();
    EXPECT_EQ(text.id, QStringLiteral("text"));
    EXPECT_EQ(text.name, QStringLiteral("Text"));
    EXPECT_TRUE(text.stringDelimiters.isEmpty());
    EXPECT_TRUE(text.punctuation.isEmpty());
}

TEST(LanguageMode, BundledModesLoadInTableOrder)
{
    PreferencesStore store;
    // loadLanguageModes returns a list of problems, and an empty list means every bundled mode
    // loaded.
    EXPECT_TRUE(store.loadLanguageModes().isEmpty());
    ASSERT_EQ(store.languageModes.size(), 20);
    // Loaded modes follow the table's order, and each takes its name from the table's displayName.
    for (qsizetype i = 0; i < 20; ++i) {
        const LanguageMode& mode = store.languageModes[i];
        EXPECT_EQ(mode.id, LanguageMode::modeTable()[i].id);
        EXPECT_EQ(mode.name, LanguageMode::modeTable()[i].displayName);
        EXPECT_FALSE(mode.extensions.isEmpty()) << mode.id.toStdString();
    }
}

TEST(LanguageMode, UserModeFilesOverTheBundledOnes)
{
    writeUserMode("python", "{id: python extensions: [py] keywords: [def]"); // syntax error: bundled
    writeUserMode("rust", "[1, 2]"); // not a dictionary: none
    writeUserMode("go", "{name: \"Go\"}"); // no id: none
    writeUserMode("swift", "{id: swift extensions: [swift] keywords: [\"\xff\"]}"); // not UTF-8: bundled
    writeUserMode("yaml", "{id: myyaml extensions: [yml]}"); // the file's id counts
    PreferencesStore store;
    // Two problems are reported. The two files that gave no mode, rust and go, leave 20 − 2 = 18
    // modes.
    const QStringList problems = store.loadLanguageModes();
    EXPECT_EQ(problems.size(), 2);
    EXPECT_EQ(store.languageModes.size(), 18);
    ASSERT_NE(findMode(store, QStringLiteral("python")), nullptr);
    // "lambda" is only in the bundled python mode, since the user's file lists just "def". So this
    // shows the bundled file was used.
    EXPECT_TRUE(findMode(store, QStringLiteral("python"))->keywords.contains(QStringLiteral("lambda")));
    EXPECT_TRUE(findMode(store, QStringLiteral("swift"))->keywords.contains(QStringLiteral("guard")));
    EXPECT_EQ(findMode(store, QStringLiteral("rust")), nullptr);
    EXPECT_EQ(findMode(store, QStringLiteral("go")), nullptr);
    // The yaml file gave a mode with id "myyaml", so the extension yml now maps to that id.
    EXPECT_EQ(store.languageModeForURL(QStringLiteral("/a/b.yml")).id, QStringLiteral("myyaml"));
}

TEST(LanguageMode, ModeOfAFileByExtension)
{
    PreferencesStore store;
    store.loadLanguageModes();
    struct Case {
        const char* path;
        const char* id;
    };
    // Extensions match without regard to case ("CPP", "SQL"), and only the last suffix counts
    // ("b.tar.json" is json). A name with no extension, a name starting with a dot, an unknown
    // extension and an empty path all give text.
    const Case cases[] = {
        {"/src/Main.CPP", "cpp"},
        {"/src/a.h", "cpp"},
        {"/a/b.py", "python"},
        {"x.tsx", "typescript"},
        {"/a/Makefile", "text"},
        {"/a/.bashrc", "text"},
        {"/a/b.unknown", "text"},
        {"", "text"},
        {"/a/b.tar.json", "json"},
        {"/a/q.SQL", "sql"},
        {"/a/c.cs", "csharp"},
        {"/a/README.md", "markdown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.languageModeForURL(QString::fromUtf8(c.path)).id, QLatin1String(c.id)) << c.path;
}

TEST(LanguageMode, ExtensionClaimedTwiceBelongsToTheEarlierMode)
{
    PreferencesStore store;
    // The list is set directly, without loading, so that two modes claim the same extension "x".
    store.languageModes
        = {*LanguageMode::initFromDictionary({{"id", "a"}, {"extensions", QVariantList {"x"}}}),
            *LanguageMode::initFromDictionary({{"id", "b"}, {"extensions", QVariantList {"x"}}})};
    // The lookup takes the first mode in list order that claims the extension.
    EXPECT_EQ(store.languageModeForURL(QStringLiteral("f.x")).id, QStringLiteral("a"));
}

TEST(LanguageMode, ModeIdsThatLeaveTheFolderAreRefused)
{
    // Ids with a slash, "..", an empty id and an absolute path give no URL, whether bundled or
    // user.
    for (const char* id : {"../settings", "a/b", "..", "", "/etc/passwd"}) {
        EXPECT_FALSE(PreferencesStore::bundledLanguageModeURL(QLatin1String(id)).has_value()) << id;
        EXPECT_FALSE(PreferencesStore::userLanguageModeURL(QLatin1String(id)).has_value()) << id;
    }
    // A user mode file is the modes directory plus the id and ".cson".
    EXPECT_EQ(PreferencesStore::userLanguageModeURL(QStringLiteral("cpp")),
        PreferencesStore::modesDirectoryURL() + QStringLiteral("/cpp.cson"));
    // Bundled modes live in the Qt resource folder ":/Languages/".
    EXPECT_EQ(PreferencesStore::bundledLanguageModeURL(QStringLiteral("cpp")),
        QStringLiteral(":/Languages/cpp.cson"));
    // A valid id with no bundled resource also gives no bundled URL.
    EXPECT_FALSE(PreferencesStore::bundledLanguageModeURL(QStringLiteral("nosuchmode")).has_value());
}

TEST(LanguageMode, BundledModesHoldWhatUsersOfEachLanguageExpect)
{
    PreferencesStore store;
    store.loadLanguageModes();
    struct Case {
        const char* id;
        QStringList keywords;
        QStringList types; // as stored: lower-cased
        QStringList lineComments;
        QStringList strings;
    };
    // Each row lists only a sample of words per field. Modes may hold more.
    const Case cases[] = {
        {"cpp", {"constexpr", "nullptr", "co_await"}, {"int", "size_t", "char8_t"}, {"//"}, {"\"", "'"}},
        {"python", {"lambda", "nonlocal", "await"}, {"str", "valueerror"}, {"#"}, {"\"\"\"", "'''"}},
        {"swift", {"guard", "actor", "macro"}, {"int", "hashable"}, {"//"}, {"\"\"\"", "\""}},
        {"javascript", {"async", "yield", "enum"}, {"promise", "weakmap"}, {"//"}, {"`"}},
        {"json", {"true", "false", "null"}, {}, {}, {"\""}},
        {"cson", {"true", "false", "null", "none"}, {}, {"#", "//"}, {"\""}},
        {"rust", {"impl", "dyn", "unsafe"}, {"u8", "usize", "pathbuf"}, {"//"}, {"\""}},
        {"perl", {"my", "sub", "foreach"}, {}, {"#"}, {"\"", "'"}},
        {"html", {"div", "script"}, {}, {}, {"\"", "'"}},
        {"java", {"record", "sealed", "synchronized"}, {"int", "string"}, {"//"}, {"\"\"\""}},
        {"go", {"chan", "defer", "go"}, {"rune", "error"}, {"//"}, {"`"}},
        {"typescript", {"interface", "keyof", "satisfies"}, {"unknown", "never", "record"}, {"//"}, {"`"}},
        {"shell", {"esac", "fi", "local"}, {}, {"#"}, {"\"", "'"}},
        {"css", {"media", "none", "flex", "inherit", "solid"}, {"px", "rem"}, {}, {"\"", "'"}},
        {"markdown", {}, {}, {}, {"`"}},
        {"csharp", {"namespace", "async", "readonly"}, {"int", "string", "guid"}, {"//"}, {"\"\"\"", "\""}},
        {"kotlin", {"fun", "val", "suspend"}, {"int", "unit"}, {"//"}, {"\"\"\""}},
        {"sql", {"select", "join", "merge", "current_timestamp"}, {"varchar", "jsonb"}, {"--"}, {"'"}},
        {"yaml", {"true", "null", "yes"}, {}, {"#"}, {"\"", "'"}},
        {"toml", {"true", "false", "inf", "nan"}, {}, {"#"}, {"\"\"\"", "'''"}},
    };
    // The table must cover all 20 bundled modes, so none is skipped.
    ASSERT_EQ(std::size(cases), 20u);
    for (const Case& c : cases) {
        const LanguageMode* mode = findMode(store, QLatin1String(c.id));
        ASSERT_NE(mode, nullptr) << c.id;
        for (const QString& word : c.keywords)
            EXPECT_TRUE(mode->keywords.contains(word)) << c.id << ": " << word.toStdString();
        for (const QString& word : c.types)
            EXPECT_TRUE(mode->types.contains(word)) << c.id << ": " << word.toStdString();
        for (const QString& prefix : c.lineComments)
            EXPECT_TRUE(mode->lineComments.contains(prefix)) << c.id << ": " << prefix.toStdString();
        for (const QString& delimiter : c.strings)
            EXPECT_TRUE(mode->stringDelimiters.contains(delimiter))
                << c.id << ": " << delimiter.toStdString();
        // Every bundled mode, unlike plain text, has some punctuation.
        EXPECT_FALSE(mode->punctuation.isEmpty()) << c.id;
    }
    // The SQL and CSS scanners look keywords up in lower case only.
    for (const char* id : {"sql", "css"}) {
        for (const QString& word : findMode(store, QLatin1String(id))->keywords)
            EXPECT_EQ(word, word.toLower()) << id;
    }
}
