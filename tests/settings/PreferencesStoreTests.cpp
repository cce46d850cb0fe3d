// The preferences store: clamps and coercions of each section, the order of
// the three layers, the keymap merge and lookup, and the reload sequence.
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>

namespace
{

// A store with only `cson` applied as the user's settings over the built-in
// defaults.
PreferencesStore storeWith(const QString& cson)
{
    // A freshly constructed store holds the built-in defaults, so each call sees only its own text
    // layered over them and no state carries between cases.
    PreferencesStore store;
    // Streaming the CSON names the failing input in the test output. The store is returned either
    // way, and a refused text leaves it at the defaults.
    EXPECT_TRUE(store.loadUserSettings(cson)) << cson.toStdString();
    return store;
}

// ASSERT_TRUE may only be used in a void function. A failed write therefore ends this helper with
// a fatal failure, while the calling test keeps running.
void writeUserSettings(const QByteArray& bytes)
{
    ASSERT_TRUE(testsupport::writeFile(PreferencesStore::settingsFileURL(), bytes));
}

} // namespace

// These are the constructor's values before any file is read. The keymap and swatches stay empty
// until the bundled defaults load, which fill them with 85 bindings and 16 swatches.
TEST(PreferencesStore, BuiltInDefaults)
{
    const PreferencesStore store;
    EXPECT_EQ(store.editorFontName, QStringLiteral("monospace"));
    EXPECT_EQ(store.editorFontSize, 13);
    EXPECT_EQ(store.tabWidth, 2);
    EXPECT_EQ(store.terminalHistoryLines, 10000);
    EXPECT_EQ(store.terminalSaveHistoryLines, 1000);
    EXPECT_EQ(store.toolbarItems.size(), 11);
    EXPECT_EQ(store.toolbarItems.first(), QStringLiteral("openFolder"));
    EXPECT_EQ(store.toolbarItems.last(), QStringLiteral("refreshTree"));
    EXPECT_TRUE(store.keymap.isEmpty());
    EXPECT_TRUE(store.colorSwatches.isEmpty());
    EXPECT_EQ(store.theme, EditorTheme::defaultTheme());
    EXPECT_EQ(&PreferencesStore::shared(), &PreferencesStore::shared());
}

TEST(PreferencesStore, NumericSettingsAreClampedAndCoerced)
{
    // Each case sets exactly one of the two member pointers, which picks whether a double or a
    // qint64 field is read back. The expected value is a double, so one table covers both kinds.
    struct Case {
        const char* cson;
        double PreferencesStore::*realField;
        qint64 PreferencesStore::*intField;
        double expected;
    };
    // Worked cases: maxEditors is kept within 1 to 4 and truncates 2.9 to 2. tabWidth reads true
    // as 1 and saturates an oversized number to the qint64 maximum, while the string "8" is
    // ignored and the default 2 stays. Gutter and sidebar font sizes have floors of 6 and 8; the
    // editor font size has none. A historyLines of 500 also lowers saveHistoryLines from 1000 to
    // 500. A section that is not an object is skipped.
    const Case cases[] = {
        {"{editor: {maxEditors: 0}}", nullptr, &PreferencesStore::maxEditors, 1},
        {"{editor: {maxEditors: 9}}", nullptr, &PreferencesStore::maxEditors, 4},
        {"{editor: {maxEditors: 2.9}}", nullptr, &PreferencesStore::maxEditors, 2},
        {"{editor: {maxEditors: -99999999999999999999999}}", nullptr, &PreferencesStore::maxEditors, 1},
        {"{editor: {tabWidth: -3}}", nullptr, &PreferencesStore::tabWidth, 1},
        {"{editor: {tabWidth: true}}", nullptr, &PreferencesStore::tabWidth, 1},
        {"{editor: {tabWidth: 99999999999999999999}}", nullptr, &PreferencesStore::tabWidth,
            9223372036854775807.0},
        {"{editor: {tabWidth: \"8\"}}", nullptr, &PreferencesStore::tabWidth, 2},
        {"{editor: {columnWidth: 0}}", nullptr, &PreferencesStore::columnWidth, 1},
        {"{editor: {gutterFontSize: 2}}", &PreferencesStore::editorGutterFontSize, nullptr, 6},
        {"{editor: {fontSize: 2}}", &PreferencesStore::editorFontSize, nullptr, 2},
        {"{editor: {fontSize: false}}", &PreferencesStore::editorFontSize, nullptr, 0},
        {"{sidebar: {fontSize: 5}}", &PreferencesStore::sidebarFontSize, nullptr, 8},
        {"{sidebar: {fontSize: 15.5}}", &PreferencesStore::sidebarFontSize, nullptr, 15.5},
        {"{terminal: {historyLines: -5}}", nullptr, &PreferencesStore::terminalHistoryLines, 0},
        {"{terminal: {historyLines: -5}}", nullptr, &PreferencesStore::terminalSaveHistoryLines, 0},
        {"{terminal: {historyLines: 500}}", nullptr, &PreferencesStore::terminalSaveHistoryLines, 500},
        {"{terminal: {saveHistoryLines: -1}}", nullptr, &PreferencesStore::terminalSaveHistoryLines, 0},
        {"{terminal: {fontSize: 3}}", &PreferencesStore::terminalFontSize, nullptr, 3},
        {"{terminal: {fontSize: 1e308}}", &PreferencesStore::terminalFontSize, nullptr, 100},
        {"{terminal: 5}", nullptr, &PreferencesStore::terminalHistoryLines, 10000},
        {"{editor: [1]}", nullptr, &PreferencesStore::tabWidth, 2},
    };
    for (const Case& c : cases) {
        const PreferencesStore store = storeWith(QString::fromUtf8(c.cson));
        // The qint64 maximum becomes 2^63 as a double, the same value the literal
        // 9223372036854775807.0 rounds to, so the exact comparison holds.
        const double actual = c.realField ? store.*c.realField : double(store.*c.intField);
        EXPECT_EQ(actual, c.expected) << c.cson;
    }
}

TEST(PreferencesStore, BooleanAndTextSettings)
{
    // The padded " No " still reads as false and 0.0 reads as false. "maybe" is no boolean and 12
    // is not text, so those two fields keep their defaults.
    PreferencesStore store
        = storeWith(QStringLiteral("{editor: {confirmQuit: \" No \" autoSaveOnFocusLoss: 0.0 "
                                   "showPathInTitleBar: \"maybe\" fontName: 12}}"));
    EXPECT_FALSE(store.confirmQuit);
    EXPECT_FALSE(store.autoSaveOnFocusLoss);
    EXPECT_TRUE(store.showPathInTitleBar);
    EXPECT_EQ(store.editorFontName, QStringLiteral("monospace"));

    // Assigning a new store replaces every field. The unknown top-level section is passed over
    // without refusing the load.
    store = storeWith(
        QStringLiteral("{terminal: {fontName: \"Mono\" wordCharacters: \"-_\"} unknown: {a: 1}}"));
    EXPECT_EQ(store.terminalFontName, QStringLiteral("Mono"));
    EXPECT_EQ(store.terminalWordCharacters, QStringLiteral("-_"));
}

TEST(PreferencesStore, ToolbarAndSwatches)
{
    // An empty list empties the toolbar. Items given as a single string are ignored, so the 11
    // defaults remain. The number 3 inside a list is dropped rather than turned into text.
    EXPECT_TRUE(storeWith(QStringLiteral("{toolbar: {items: []}}")).toolbarItems.isEmpty());
    EXPECT_EQ(storeWith(QStringLiteral("{toolbar: {items: \"save\"}}")).toolbarItems.size(), 11);
    EXPECT_EQ(storeWith(QStringLiteral("{toolbar: {items: [save 3 find]}}")).toolbarItems,
        (QStringList {QStringLiteral("save"), QStringLiteral("find")}));

    // Only the six-digit hex string survives; "#12" and the number 5 are dropped, leaving one
    // swatch. Lookup is by exact, case-sensitive name.
    PreferencesStore store = storeWith(QStringLiteral("{swatches: {red: \"#3A2328\" bad: \"#12\" num: 5}}"));
    EXPECT_EQ(store.colorSwatches.size(), 1);
    EXPECT_EQ(store.colorSwatch(QStringLiteral("red")), QColor::fromRgb(0x3A, 0x23, 0x28));
    EXPECT_EQ(store.colorSwatch(QStringLiteral("Red")), std::nullopt);
    EXPECT_EQ(store.colorSwatch(QString()), std::nullopt);
    // A later layer's swatches replace the earlier ones as a whole.
    EXPECT_TRUE(store.loadUserSettings(QStringLiteral("{swatches: {blue: \"#20304A\"}}")));
    EXPECT_EQ(store.colorSwatches.keys(), QStringList {QStringLiteral("blue")});
}

TEST(PreferencesStore, BrokenUserTextChangesNothing)
{
    PreferencesStore store = storeWith(QStringLiteral("{editor: {tabWidth: 4}}"));
    // The texts are an unclosed object, a list and a string at the top level, empty text and a
    // malformed number, and each returns false. Empty text is refused, whereas a missing file,
    // further down, loads successfully.
    for (const char* text : {"{editor: {tabWidth: 8}", "[1, 2]", "\"text\"", "", "{a: 1.2.3}"})
        EXPECT_FALSE(store.loadUserSettings(QString::fromUtf8(text))) << text;
    EXPECT_EQ(store.tabWidth, 4);
}

TEST(PreferencesStore, TheShippedEditorFontIsTheMonospacedFontOfThePlatform)
{
    // The name a new settings file is written with resolves, as the platform
    // resolves names, to the monospaced font the editor falls back to (a
    // name the platform lacks resolves to some proportional face).
    PreferencesStore store;
    store.loadBundledDefaults();
    const QFont font(store.editorFontName);
    const QFontInfo written(font);
    // Measured rather than asked: whether a face calls itself fixed-pitch
    // depends on how the system describes it.
    const QFontMetricsF metrics(font);
    // Equal advances for a narrow and a wide glyph serve as the fixed-pitch test.
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << store.editorFontName.toStdString() << " is " << written.family().toStdString();
    // 13 is the built-in editor font size, so the resolved face is compared with the platform's
    // monospaced font at that size.
    EXPECT_EQ(written.family(), QFontInfo(monospacedSystemFont(13)).family());
    EXPECT_EQ(PreferencesStore().editorFontName, store.editorFontName);
}

TEST(PreferencesStore, LayersApplyInOrderAndUserColoursRebuildFromBuiltIns)
{
    PreferencesStore store;
    store.loadBundledDefaults();
    store.loadBundledTheme();
    // The default file's bindings and settings are in place.
    EXPECT_EQ(store.keymap.size(), 85);
    EXPECT_EQ(store.colorSwatches.size(), 16);
    // A theme whose keyword differs stands in for a resource theme that sets it.
    store.theme = EditorTheme::initFromColors({{QStringLiteral("comment"), QStringLiteral("#010101")}});

    // cmd+c already exists in the defaults and is overwritten, and cmd+k is new, so the keymap
    // grows from 85 to 86 while untouched bindings such as cmd+v survive. A bare word such as
    // {cut} is read back under the "#" key of the binding's map.
    ASSERT_TRUE(store.loadUserSettings(QStringLiteral("{keys: {\"cmd+c\": {cut}, \"cmd+k\": {copy}} colors: "
                                                      "{keyword: \"#000000\"} editor: {tabWidth: 4}}")));
    EXPECT_EQ(store.keymap.size(), 86);
    EXPECT_EQ(store.keymap.value(QStringLiteral("cmd+c")).toMap().value(QStringLiteral("#")),
        QStringLiteral("cut"));
    EXPECT_EQ(store.keymap.value(QStringLiteral("cmd+v")).toMap().value(QStringLiteral("#")),
        QStringLiteral("paste"));
    // The user's colours are applied to a theme rebuilt from the built-in colours, not to the
    // current one. So keyword turns black, while comment drops the #010101 set above and returns
    // to the default.
    EXPECT_EQ(store.theme.keyword, QColor::fromRgb(0, 0, 0));
    EXPECT_EQ(store.theme.comment, EditorTheme::defaultTheme().comment);
    EXPECT_EQ(store.tabWidth, 4);

    // A keys section that is a list is ignored.
    ASSERT_TRUE(store.loadUserSettings(QStringLiteral("{keys: [{copy}]}")));
    // The list-valued keys section is skipped but the load still succeeds, leaving the count at
    // 86.
    EXPECT_EQ(store.keymap.size(), 86);

    // resetToDefaults returns to the constructor's state, dropping the bundled layer too: an empty
    // keymap and tabWidth 2.
    store.resetToDefaults();
    EXPECT_TRUE(store.keymap.isEmpty());
    EXPECT_EQ(store.tabWidth, 2);
}

TEST(PreferencesStore, KeyBindingForCommandTakesTheSmallestKey)
{
    // A binding counts when its command is a single map, any map in a list, or a plain string.
    // Matching is case-sensitive, so f9's Copy is no copy binding. Among several keys the smallest
    // wins: "cmd+c" sorts before "ctrl+shift+f6" by 'm' against 't'. Comparing UTF-16 units
    // instead would put the emoji first, since its leading surrogate is below 0xFF01.
    PreferencesStore store = storeWith(QString::fromUtf8(
        "{keys: {\"ctrl+shift+f6\": [{selectFromMarker} {copy} {deselect}], \"cmd+c\": {copy}, "
        "\"cmd+x\": \"cut\", \"\xf0\x9f\x98\x80\": {paste}, \"\xef\xbc\x81\": {paste}, f9: {Copy}}}"));
    EXPECT_EQ(store.keyBindingForCommand(QStringLiteral("copy")), QStringLiteral("cmd+c"));
    EXPECT_EQ(store.keyBindingForCommand(QStringLiteral("deselect")), QStringLiteral("ctrl+shift+f6"));
    EXPECT_EQ(store.keyBindingForCommand(QStringLiteral("cut")), QStringLiteral("cmd+x"));
    EXPECT_EQ(store.keyBindingForCommand(QStringLiteral("undo")), std::nullopt);
    // Keys sort by code point: U+FF01 comes before U+1F600.
    EXPECT_EQ(store.keyBindingForCommand(QStringLiteral("paste")), QStringLiteral("\uFF01"));
}

TEST(PreferencesStore, UserFileFallsBackToTheOlderName)
{
    PreferencesStore store;
    // With neither file present there is nothing to apply, which counts as success.
    EXPECT_TRUE(store.loadUserSettings()); // neither file: nothing to apply
    EXPECT_EQ(store.tabWidth, 2);
    EXPECT_EQ(PreferencesStore::currentSettingsFileURL(), PreferencesStore::legacySettingsFileURL());

    ASSERT_TRUE(testsupport::writeFile(PreferencesStore::legacySettingsFileURL(), "{editor: {tabWidth: 3}}"));
    EXPECT_TRUE(store.loadUserSettings());
    EXPECT_EQ(store.tabWidth, 3);

    // Once the current file exists it is preferred, even though the legacy file holding 3 is still
    // on disk.
    writeUserSettings("{editor: {tabWidth: 5}}");
    EXPECT_EQ(PreferencesStore::currentSettingsFileURL(), PreferencesStore::settingsFileURL());
    EXPECT_TRUE(store.loadUserSettings());
    EXPECT_EQ(store.tabWidth, 5);
}

TEST(PreferencesStore, ReloadKeepsOldSettingsOnInvalidFile)
{
    PreferencesStore store;
    writeUserSettings("{editor: {tabWidth: 6}}");
    // loadAtLaunch applies every layer: the bundled defaults give 85 bindings and 20 language
    // modes, and the user's tabWidth 6 comes last.
    store.loadAtLaunch();
    EXPECT_EQ(store.tabWidth, 6);
    EXPECT_EQ(store.keymap.size(), 85);
    EXPECT_EQ(store.languageModes.size(), 20);

    // Every refusal says where and why; nothing is applied.
    const std::pair<const char*, const char*> refusals[] = {
        {"{editor: {tabWidth: 7}", " at line 1, column 23: expected '}'"},
        {"{\n  editor: {\n    tabWidth: 7;\n  }\n}", " at line 3, column 16: unexpected character ';'"},
        {"{editor: {tabWidth: 7}}\n]", " at line 2, column 1: expected end of input"},
        {"[1, 2]", ": the top level is not an object"},
        {"{editor: {tabWidth: 8\n fontName: \"a\xff\"}}",
            " at line 2, column 14: the text is not valid UTF-8"},
    };
    // Lines and columns start at 1. The first text is 22 characters long, so the missing brace is
    // reported at column 23. Four spaces and "tabWidth: 7" put the semicolon at column 16. "
    // fontName: \"a" is 13 characters, so the bad byte is at column 14.
    for (const auto& [text, where] : refusals) {
        writeUserSettings(text);
        const PreferencesStore::ReloadResult refused = store.reloadSettings();
        EXPECT_FALSE(refused.applied) << text;
        EXPECT_EQ(
            refused.message, QStringLiteral("Settings not applied: invalid CSON") + QString::fromUtf8(where))
            << text;
        EXPECT_EQ(store.tabWidth, 6) << text;
    }
    // The invalid UTF-8 file left by the last case is refused by a plain load too.
    EXPECT_FALSE(store.loadUserSettings());
    PreferencesStore::ReloadResult result;

    writeUserSettings("{editor: {tabWidth: 9}}");
    ASSERT_TRUE(
        testsupport::writeFile(*PreferencesStore::userLanguageModeURL(QStringLiteral("go")), "{id: go"));
    // A broken language-mode file does not block the settings. "{id: go" has 7 characters, so the
    // missing brace is reported at column 8, prefixed with the mode file's path.
    result = store.reloadSettings();
    EXPECT_TRUE(result.applied);
    ASSERT_EQ(result.modeProblems.size(), 1);
    EXPECT_EQ(result.modeProblems[0],
        *PreferencesStore::userLanguageModeURL(QStringLiteral("go"))
            + QStringLiteral(": invalid CSON at line 1, column 8: expected '}'"));
    EXPECT_EQ(result.message, QStringLiteral("Settings reloaded"));
    EXPECT_EQ(store.tabWidth, 9);

    // A settings file that is gone leaves the defaults of the other layers.
    ASSERT_TRUE(QFile::remove(PreferencesStore::settingsFileURL()));
    // Without the user file the reload falls back to the other layers, so tabWidth returns to 2
    // and the 85 bundled bindings remain.
    EXPECT_TRUE(store.reloadSettings().applied);
    EXPECT_EQ(store.tabWidth, 2);
    EXPECT_EQ(store.keymap.size(), 85);
}

TEST(PreferencesStore, ParseCSONNeverFails)
{
    EXPECT_EQ(PreferencesStore::parseCSON(QStringLiteral("{a: 1}"))
                  ->toMap()
                  .value(QStringLiteral("a"))
                  .toLongLong(),
        1);
    EXPECT_EQ(PreferencesStore::parseCSON(QStringLiteral("{a: ")), std::nullopt);
    // Nesting 100000 opening brackets deep yields nullopt, as an unclosed object does.
    EXPECT_EQ(PreferencesStore::parseCSON(QString(100000, u'[')), std::nullopt);
    EXPECT_EQ(PreferencesStore::loadBundledCSON(QStringLiteral("missing"), QStringLiteral("Defaults")),
        std::nullopt);
}

TEST(PreferencesStore, ResourcesAreLinkedIn)
{
    // The ":/" prefix addresses Qt's compiled-in resources, so these files exist without anything
    // on disk.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Defaults/settings.cson")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Themes/default.cson")));
    for (const LanguageMode::TableEntry& entry : LanguageMode::modeTable())
        EXPECT_TRUE(PreferencesStore::bundledLanguageModeURL(entry.id).has_value()) << entry.id.toStdString();
}

TEST(PreferencesStore, BundledThemeMatchesTheBuiltInColours)
{
    PreferencesStore store;
    store.theme = EditorTheme::initFromColors({{QStringLiteral("keyword"), QStringLiteral("#000000")}});
    // loadBundledTheme replaces the whole theme, so the black keyword set above is gone and the
    // result equals the built-in colours.
    store.loadBundledTheme();
    EXPECT_EQ(store.theme, EditorTheme::defaultTheme());
}

TEST(PreferencesStore, TerminalFontFallsBackToTheSystemMonospacedFont)
{
    PreferencesStore store;
    store.terminalFontName = QStringLiteral("No Such Font Family 12345");
    store.terminalFontSize = 2;
    const QFont font = store.terminalFont();
    // Setting the field directly skips the load-time clamp, yet the font's pixel size is still
    // kept within 6 to 100: 2 becomes 6, and 1e308 becomes 100.
    EXPECT_EQ(font.pixelSize(), 6);
    EXPECT_NE(font.family(), store.terminalFontName);
    EXPECT_EQ(font, monospacedSystemFont(6));
    store.terminalFontSize = 1e308;
    EXPECT_EQ(store.terminalFont().pixelSize(), 100);
}
