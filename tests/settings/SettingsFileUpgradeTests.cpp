// The settings file: default texts, the text-level upgrade on small fixture
// files, and the bootstrap that creates, moves or upgrades the file.
#include "settings/PreferencesStore.h"
#include "settings/SettingsFileUpgrade.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace
{

// A fixed past modification time; any rewrite of the file replaces it with the current time.
const QDateTime kOldTime = QDateTime::fromSecsSinceEpoch(1000000000);

QString resourceText()
{
    return QString::fromUtf8(testsupport::readFile(QStringLiteral(":/Defaults/settings.cson")));
}

QString section(const char* name, const QStringList& lines)
{
    // As the sidebar case below shows, the result is a two-space header, four-space setting lines
    // and a two-space closing brace, with no trailing newline.
    return settingsSectionText(QLatin1String(name), lines);
}

// Writes `bytes` as the settings file and dates it in the past, so that a
// rewrite shows in its modification time.
QString writeSettings(const QByteArray& bytes)
{
    const QString path = PreferencesStore::settingsFileURL();
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    QFile file(path);
    // QFileDevice::setFileTime works only on an open file, so the file is opened before the time
    // is set.
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    EXPECT_TRUE(file.setFileTime(kOldTime, QFileDevice::FileModificationTime));
    return path;
}

bool untouched(const QString& path, const QByteArray& bytes)
{
    // Both checks are needed, because a rewrite with identical bytes would still show in the
    // modification time.
    return testsupport::readFile(path) == bytes && QFileInfo(path).lastModified() == kOldTime;
}

QVariantMap parsed(const QString& text)
{
    const auto value = PreferencesStore::parseCSON(text);
    EXPECT_TRUE(value.has_value()) << text.toStdString();
    // A failed parse is recorded as a test failure and gives an empty map, so the caller's own
    // comparisons then fail too.
    return value ? value->toMap() : QVariantMap();
}

} // namespace

TEST(SettingsFileTexts, DefaultTablesAndTexts)
{
    // The new-section colour table holds 41 of the 47 colour lines and the upgrade table holds 34;
    // the editor and key counts match those expected after an upgrade.
    EXPECT_EQ(defaultEditorLines().size(), 9);
    EXPECT_EQ(defaultTerminalLines().size(), 5);
    EXPECT_EQ(defaultSwatchLines().size(), 16);
    EXPECT_EQ(defaultKeyLines().size(), 85);
    EXPECT_EQ(colorLinesAll().size(), 47);
    EXPECT_EQ(colorLinesForNewSection().size(), 41);
    EXPECT_EQ(colorLinesForUpgrade().size(), 34);
    EXPECT_EQ(colorLinesAll().first(), QStringLiteral("background: \"#1F2430\""));
    EXPECT_EQ(colorLinesAll()[12], QStringLiteral("type: \"#5CCFE6\""));
    EXPECT_EQ(colorLinesForUpgrade()[7], QStringLiteral("propertyName: \"#DCBFFF\""));
    EXPECT_EQ(colorLinesForUpgrade()[18], QStringLiteral("ansiBlack: \"#1A1A1A\""));
    EXPECT_EQ(
        section("sidebar", defaultSidebarLines()), QStringLiteral("  sidebar: {\n    fontSize: 13\n  }"));
    EXPECT_TRUE(defaultKeysSectionText().startsWith(
        QStringLiteral("  keys: {\n    left: {moveCursor offset: -1}\n")));
    EXPECT_TRUE(defaultKeysSectionText().endsWith(QStringLiteral("\n    \"cmd+4\": {editor4}\n  }")));
    EXPECT_EQ(defaultToolbarSectionText(),
        QStringLiteral("  toolbar: {\n    items: [\n      openFolder openFile save quickOpen find terminal "
                       "newView goto emoji\n      toggleTree refreshTree\n    ]\n  }"));

    const QString builtIn = builtInDefaultSettingsText();
    EXPECT_TRUE(builtIn.startsWith(QStringLiteral("{\n  editor: {\n")));
    EXPECT_TRUE(builtIn.endsWith(QStringLiteral("{editor4}\n  }\n}")));
    EXPECT_FALSE(builtIn.contains(QStringLiteral("toolbar:")));
    // QVariantMap keeps its keys sorted, which is why the expected sections are in alphabetical
    // order.
    EXPECT_EQ(parsed(builtIn).keys(),
        (QStringList {"colors", "editor", "keys", "sidebar", "swatches", "terminal"}));
}

TEST(SettingsFileTexts, BundledDefaultsAreTheBuiltInTextWithAToolbarAndAlreadyCurrent)
{
    const QString text = resourceText();
    QVariantMap expected = parsed(builtInDefaultSettingsText());
    expected.insert(QStringLiteral("toolbar"),
        parsed(QStringLiteral("{") + defaultToolbarSectionText() + u'}').value(QStringLiteral("toolbar")));
    EXPECT_EQ(parsed(text), expected);
    // Upgrading the bundled text returns it unchanged, so a newly written file is not rewritten at
    // the next launch.
    EXPECT_EQ(upgradedSettingsText(text), text);
}

TEST(SettingsFileUpgrade, EmptyObjectGainsEverySectionBeforeTheClosingBrace)
{
    const QStringList sections {
        section("editor", defaultEditorLines()),
        section("sidebar", defaultSidebarLines()),
        section("swatches", defaultSwatchLines()),
        section("terminal", defaultTerminalLines()),
        defaultToolbarSectionText(),
        section("colors", colorLinesForNewSection()),
        defaultKeysSectionText(),
    };
    // Each section goes in as "\n\n" plus its text before the final "\n}". So "{}" becomes "{\n\n"
    // followed by the seven sections joined by blank lines, with the colours taken from the
    // new-section table.
    EXPECT_EQ(upgradedSettingsText(QStringLiteral("{}")),
        QStringLiteral("{\n\n") + sections.join(QStringLiteral("\n\n")) + QStringLiteral("\n}"));
}

TEST(SettingsFileUpgrade, ToolbarGoesBeforeTheKeysSection)
{
    const QString builtIn = builtInDefaultSettingsText();
    const QString upgraded = upgradedSettingsText(builtIn);
    const qsizetype keys = builtIn.indexOf(QStringLiteral("\n  keys:"));
    // The toolbar text is spliced in with "\n\n" just before the "\n  keys:" line. Three newlines
    // therefore follow the previous section and only one precedes keys, as the next two checks
    // show.
    EXPECT_EQ(upgraded,
        builtIn.left(keys) + QStringLiteral("\n\n") + defaultToolbarSectionText() + builtIn.mid(keys));
    EXPECT_TRUE(upgraded.contains(QStringLiteral("  }\n\n\n  toolbar: {")));
    EXPECT_TRUE(upgraded.contains(QStringLiteral("    ]\n  }\n  keys: {")));
    // The second upgrade adds the colour lines set B lacks, inside the section.
    const QString second = upgradedSettingsText(upgradedSettingsText(QStringLiteral("{}")));
    EXPECT_TRUE(second.contains(
        QStringLiteral("    ansiBrightWhite: \"#FFFFFF\"\n    toolbarForeground: \"#CBD2DC\"\n")));
    EXPECT_EQ(upgradedSettingsText(second), second);
}

TEST(SettingsFileUpgrade, MissingLinesGoIntoTheirOwnSectionOnly)
{
    // The toolbar's items mention terminal, a comment mentions editor and a
    // string holds a brace: none of them is taken for a section or its end.
    const QString text
        = QStringLiteral("{\n"
                         "  # editor: { fontName: \"x\" }\n"
                         "  toolbar: {\n    items: [terminal save]\n  }\n\n"
                         "  terminal: {\n    fontName: \"Mono\"\n    wordCharacters: \"}\\\"{\"\n  }\n"
                         "}");
    const QString upgraded = upgradedSettingsText(text);
    // The terminal's missing lines go after wordCharacters and before its real closing brace, not
    // at the brace inside the string. The toolbar and the blank line after it stay as written.
    EXPECT_TRUE(
        upgraded.contains(QStringLiteral("    wordCharacters: \"}\\\"{\"\n    fontSize: 12\n"
                                         "    historyLines: 10000\n    saveHistoryLines: 1000\n  }")));
    EXPECT_TRUE(
        upgraded.contains(QStringLiteral("  toolbar: {\n    items: [terminal save]\n  }\n\n  terminal")));
    const QVariantMap settings = parsed(upgraded);
    // The commented editor line does not count, so a full editor section is added, and its
    // fontName parses as monospace.
    EXPECT_EQ(settings.value("editor").toMap().value("fontName"), QStringLiteral("monospace"));
    EXPECT_EQ(settings.value("toolbar").toMap().size(), 1);
}

TEST(SettingsFileUpgrade, BraceMatchingSkipsStringsAndComments)
{
    struct Case {
        const char* text;
        std::optional<qsizetype> close;
    };
    const Case cases[] = {
        {"{a: \"}\"}", 7},
        {"{a: \"\\\"}\"}", 9},
        {"{a: 1 # }\n}", 10},
        {"{a: 1 // }\n}", 11},
        {"{a: /* } */ 1}", 13},
        {"{a: {b: 1}}", 10},
        {"{a: 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchingBraceIndex(QLatin1String(c.text), 0), c.close) << c.text;
    EXPECT_EQ(matchingBraceIndex(QStringLiteral("\"{\" {}"), 1), std::nullopt); // a brace inside a string
}

TEST(SettingsFileUpgrade, ObsoleteSectionsAreRemovedWhole)
{
    const QString text = QStringLiteral("{\n  editor: {\n    tabWidth: 4\n  }\n\n"
                                        "  extensionModes: {\n    foo: \"}\"\n  }\n\n"
                                        "  keys: {\n    up: {line}\n  }\n\n"
                                        "  languageExtensions: {\n  }\n}");
    // Both obsolete sections go with their bodies, including a brace held in a string. One blank
    // line remains between the surviving sections and before the final brace.
    EXPECT_EQ(removeObsoleteSettingsSections(text),
        QStringLiteral("{\n  editor: {\n    tabWidth: 4\n  }\n\n  keys: {\n    up: {line}\n  }\n\n}"));
    // Headers not written as a two-space line are not found.
    for (const char* other : {"{\n    extensionModes: {}\n}", "{  extensionModes: {}\n}", "{\n  # x\n}"}) {
        const QString unchanged = QLatin1String(other);
        EXPECT_EQ(removeObsoleteSettingsSections(unchanged), unchanged) << other;
    }
    // In a comment it is no section either.
    const QString commented = QStringLiteral("{\n/*\n  extensionModes: {}\n*/\n}");
    EXPECT_EQ(removeObsoleteSettingsSections(commented), commented);
}

TEST(SettingsFileUpgrade, LineAndSpaceHelpers)
{
    // The check looks for the line's key with its colon, "fontName:", anywhere in the text, so a
    // fontName in another section counts as present.
    EXPECT_TRUE(
        isSettingLineMissing(QStringLiteral("fontName: \"Menlo\""), QStringLiteral("{a: {fontSize: 1}}")));
    EXPECT_FALSE(
        isSettingLineMissing(QStringLiteral("fontName: \"Menlo\""), QStringLiteral("{t: {fontName: \"\"}}")));
    EXPECT_FALSE(isSettingLineMissing(QStringLiteral("noColon"), QStringLiteral("x noColon: 1")));
    // Three of the nine editor keys appear in the text, so six lines are missing.
    EXPECT_EQ(
        missingSettingLines(defaultEditorLines(), QStringLiteral("fontName: tabWidth: confirmQuit:")).size(),
        6);
    // Scanning back from index 5, the brace, over space, tab and space stops just after 'b',
    // giving 2.
    EXPECT_EQ(indexBeforeTrailingBlanks(5, QStringLiteral("ab \t }")), 2);
    EXPECT_EQ(indexBeforeTrailingBlanks(0, QStringLiteral("  }")), 0);
    // The new line is indented by four spaces and placed before the blanks preceding the section's
    // closing brace. When s is nested and holds no object, the text is left unchanged.
    EXPECT_EQ(
        insertLinesIntoSection({QStringLiteral("b: 2")}, QStringLiteral("s"), QStringLiteral("{s: {a: 1}}")),
        QStringLiteral("{s: {a: 1\n    b: 2\n}}"));
    EXPECT_EQ(
        insertLinesIntoSection({QStringLiteral("b: 2")}, QStringLiteral("s"), QStringLiteral("{t: {s: 1}}")),
        QStringLiteral("{t: {s: 1}}"));
}

TEST(SettingsFileUpgrade, CurrentFileIsNotRewritten)
{
    const QByteArray bytes = resourceText().toUtf8();
    const QString path = writeSettings(bytes);
    const SettingsFileResult result = upgradeSettingsFile(path);
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(untouched(path, bytes));
}

TEST(SettingsFileUpgrade, FileHoldingANulByteIsReportedAndNeverGrows)
{
    // The reader stops at the NUL: sections appended after it would never
    // count, and every launch would append them again.
    const QByteArray bytes("{\n}\n\0\n", 5);
    const QString path = writeSettings(bytes);
    // Two runs stand for two launches; each reports the reason, changes nothing and leaves bytes
    // and time as they were.
    for (int launch = 0; launch < 2; ++launch) {
        const SettingsFileResult result = upgradeSettingsFile(path);
        EXPECT_TRUE(result.ok());
        EXPECT_FALSE(result.changed);
        EXPECT_TRUE(result.notWrittenReason.contains(QStringLiteral("NUL byte at line 3, column 1")))
            << result.notWrittenReason.toStdString();
        EXPECT_TRUE(untouched(path, bytes));
    }
}

TEST(SettingsFileUpgrade, FileIsNotRewrittenWhenNoLineCouldBeInserted)
{
    // The editor section lacks lines but is no object, so nothing is inserted.
    QString text = resourceText();
    const qsizetype start = text.indexOf(QStringLiteral("  editor: {"));
    const qsizetype end = text.indexOf(QStringLiteral("  }"), start) + 3;
    text.replace(start, end - start, QStringLiteral("  editor: \"off\""));
    const QByteArray bytes = text.toUtf8();
    const QString path = writeSettings(bytes);
    // The missing editor lines have nowhere to go, so the file keeps its bytes and time even
    // though it is out of date.
    const SettingsFileResult result = upgradeSettingsFile(path);
    EXPECT_TRUE(result.ok());
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(untouched(path, bytes));
}

TEST(SettingsFileUpgrade, OldFileIsUpgradedAndKeepsItsSettingsAndComments)
{
    const QByteArray bytes
        = "\xEF\xBB\xBF# my settings\n{\n  editor: {\n    tabWidth: 4 # wide\n  }\n\n"
          "  extensionModes: {\n    foo: bar\n  }\n\n  keys: {\n    \"cmd+c\": {cut}\n  }\n}\n";
    const QString path = writeSettings(bytes);
    const SettingsFileResult result = upgradeSettingsFile(path);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.changed);
    const QByteArray written = testsupport::readFile(path);
    // The three leading bytes, the comment line and the user's inline comment survive the rewrite
    // verbatim.
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF# my settings\n{\n  editor: {\n    tabWidth: 4 # wide\n"));
    const QVariantMap settings = parsed(QString::fromUtf8(written));
    // extensionModes is removed. The editor section reaches 9 keys and keeps the user's 4, and
    // keys reaches 85 with the user's cut binding kept, giving 7 sections.
    EXPECT_FALSE(settings.contains(QStringLiteral("extensionModes")));
    EXPECT_EQ(settings.value("editor").toMap().value("tabWidth").toLongLong(), 4);
    EXPECT_EQ(settings.value("editor").toMap().size(), 9);
    EXPECT_EQ(settings.value("keys").toMap().value("cmd+c").toMap().value("#"), QStringLiteral("cut"));
    EXPECT_EQ(settings.value("keys").toMap().size(), 85);
    EXPECT_EQ(settings.size(), 7);
    // The colours section it gained lacks the lines of the upgrade table,
    // which the next upgrade adds; after that the file is current.
    EXPECT_TRUE(upgradeSettingsFile(path).changed);
    EXPECT_TRUE(testsupport::readFile(path).contains("    link: \"#73D0FF\"\n"));
    EXPECT_FALSE(upgradeSettingsFile(path).changed);
}

TEST(SettingsFileUpgrade, ShippedKeyLinesOfOlderDefaultsTakeTheCurrentKeys)
{
    // Home, End and Ctrl+W as older files shipped them; a line the user
    // touched (the comment) and a binding of their own stay.
    const QByteArray bytes = "{\n  keys: {\n    home: {setCursor cursor: 0}\r\n"
                             "    end: {setCursor cursor: -1} # mine\n"
                             "    \"cmd+shift+w\": {closeFile}\n    \"cmd+w\": {closeWindow}\n"
                             "    \"cmd+e\": {setCursor cursor: 0}\n  }\n}\n";
    const QString path = writeSettings(bytes);
    const SettingsFileResult result = upgradeSettingsFile(path);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result.changed) << result.notWrittenReason.toStdString();
    const QString text = QString::fromUtf8(testsupport::readFile(path));
    // Only a line matching an older shipped binding exactly is replaced, and its CRLF ending is
    // kept. The end line carries a comment and therefore stays.
    EXPECT_TRUE(text.contains(QStringLiteral("\n    home: {lineBegin}\r\n"))) << text.toStdString();
    const QVariantMap keys = parsed(text).value(QStringLiteral("keys")).toMap();
    const auto command = [&](const char* key) { return keys.value(QLatin1String(key)).toMap().value("#"); };
    EXPECT_EQ(command("home"), QStringLiteral("lineBegin"));
    EXPECT_EQ(command("end"), QStringLiteral("setCursor"));
    // The shipped Ctrl+W pair is swapped, so cmd+w closes the file. Missing defaults such as
    // cmd+home are added, giving 86 keys with the user's cmd+e.
    EXPECT_EQ(command("cmd+w"), QStringLiteral("closeFile"));
    EXPECT_EQ(command("cmd+shift+w"), QStringLiteral("closeWindow"));
    EXPECT_EQ(command("cmd+e"), QStringLiteral("setCursor"));
    EXPECT_EQ(command("cmd+home"), QStringLiteral("setCursor"));
    EXPECT_EQ(command("cmd+pagedown"), QStringLiteral("nextView"));
    EXPECT_EQ(command("cmd+k,shift+g"), QStringLiteral("upperChar"));
    EXPECT_EQ(keys.size(), 86);
}

TEST(SettingsFileUpgrade, BrokenOrLossyUpgradesAreNotWritten)
{
    const QByteArray cases[] = {
        "{\n  editor: {\n    tabWidth: 4\n", // does not parse
        "[1, 2]", // no dictionary
        // A key spelled with an escape is not found as a section; appending a
        // second editor section would hide the user's one.
        "{\n  \"edi\\u0074or\": {\n    tabWidth: 4\n  }\n}",
    };
    for (const QByteArray& bytes : cases) {
        const QString path = writeSettings(bytes);
        // Each case is reported in notWrittenReason yet still counts as ok, and the file's bytes
        // and time stay.
        const SettingsFileResult result = upgradeSettingsFile(path);
        EXPECT_TRUE(result.ok()) << bytes.constData();
        EXPECT_FALSE(result.changed) << bytes.constData();
        EXPECT_FALSE(result.notWrittenReason.isEmpty()) << bytes.constData();
        EXPECT_TRUE(untouched(path, bytes)) << bytes.constData();
    }
}

TEST(SettingsFileUpgrade, IllFormedUtf8IsReportedAndNeverWritten)
{
    // Unlike the cases above, ill-formed UTF-8 is an error. Both the upgrade and the bootstrap
    // refuse it and leave the file untouched.
    for (const QByteArray& bytes : {QByteArray("{\n  editor: {fontName: \"\xC3\x28\"}\n}"),
             QByteArray("{}\xC3"), QByteArray("{a: \"\xED\xA0\x80\"}")}) {
        const QString path = writeSettings(bytes);
        const SettingsFileResult result = upgradeSettingsFile(path);
        EXPECT_FALSE(result.ok()) << bytes.toHex().constData();
        EXPECT_FALSE(result.changed);
        EXPECT_TRUE(untouched(path, bytes));
        EXPECT_FALSE(ensureSettingsFile(path).ok());
        EXPECT_TRUE(untouched(path, bytes));
    }
}

TEST(SettingsFileBootstrap, NewFileIsTheBundledDefaultText)
{
    const QString path = PreferencesStore::settingsFileURL();
    // The settings directory does not exist yet, so ensureSettingsFile must create it before
    // writing the bundled text.
    ASSERT_FALSE(QFileInfo::exists(PreferencesStore::settingsDirectoryURL()));
    const SettingsFileResult result = ensureSettingsFile(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(path)), resourceText());
    // Upgrading the new file changes nothing.
    EXPECT_FALSE(ensureSettingsFile(path).changed);
}

TEST(SettingsFileBootstrap, OlderFileIsMovedAndUpgraded)
{
    ASSERT_TRUE(testsupport::writeFile(
        PreferencesStore::legacySettingsFileURL(), "{\n  editor: {\n    tabWidth: 3\n  }\n}"));
    const QString path = PreferencesStore::settingsFileURL();
    // With only the legacy file present, a single call moves it to the current path and upgrades
    // it.
    const SettingsFileResult result = ensureSettingsFile(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(PreferencesStore::legacySettingsFileURL()));
    const QString text = QString::fromUtf8(testsupport::readFile(path));
    // The user's tabWidth 3 stays first and the missing editor lines follow it inside the section.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("{\n  editor: {\n    tabWidth: 3\n    fontName: \"monospace\"\n")));
    EXPECT_EQ(parsed(text).size(), 7);
}

TEST(SettingsFileBootstrap, FolderThatCannotBeMadeIsAnError)
{
    // A plain file named blocker sits where the directory would go, so the folder cannot be made
    // and the result is an error with nothing changed.
    ASSERT_TRUE(testsupport::writeFile(testsupport::homePath() + QStringLiteral("/blocker"), "x"));
    const SettingsFileResult result
        = ensureSettingsFile(testsupport::homePath() + QStringLiteral("/blocker/s.cson"));
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.changed);
}
