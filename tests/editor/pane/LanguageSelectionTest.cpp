// Choosing a document's language: the rules from file and override to mode,
// and the Language Mode menu's action on the panes showing the document.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include "editor/pane/LanguageSelection.h"
#include "highlighting/LexicalHighlighter.h"

#include <QDir>
#include <QSignalSpy>

namespace
{

using LanguageSelectionTest = EditorPaneTest;

// The stored override ID is resolved again on every lookup, so it wins over the file's extension
// only while a mode with that ID is loaded.
TEST_F(LanguageSelectionTest, DocumentModesFollowTheOverrideThenTheFile)
{
    // A document made from a path ending in .py gets the python mode from its extension alone.
    EditorDocument script(urlOf(QStringLiteral("/tmp/x/run.py")));
    EXPECT_EQ(languageModeForDocument(script, preferences).id, QStringLiteral("python"));
    script.setLanguageOverrideID(QStringLiteral("text"));
    EXPECT_EQ(languageModeForDocument(script, preferences).id, QStringLiteral("text"));
    script.setLanguageOverrideID(QStringLiteral("rust"));
    EXPECT_EQ(languageModeForDocument(script, preferences).id, QStringLiteral("rust"));

    // A mode that went away in a reload: the file's mode, the override kept.
    const QList<LanguageMode> loaded = preferences.languageModes;
    // Removing the rust mode stands in for a preferences reload that drops it; the lookup falls
    // back to the file's mode without touching the stored ID.
    preferences.languageModes.removeIf(
        [](const LanguageMode& mode) { return mode.id == QStringLiteral("rust"); });
    EXPECT_EQ(languageModeForDocument(script, preferences).id, QStringLiteral("python"));
    EXPECT_EQ(script.languageOverrideID(), QStringLiteral("rust"));
    // Putting the old list back makes the kept override take effect again, because the lookup uses
    // the ID rather than a remembered mode.
    preferences.languageModes = loaded;
    EXPECT_EQ(languageModeForDocument(script, preferences).id, QStringLiteral("rust"));

    // A document built with no URL has neither an extension nor an override, so it resolves to
    // text.
    EditorDocument untitled;
    EXPECT_EQ(languageModeForDocument(untitled, preferences).id, QStringLiteral("text"));
}

TEST_F(LanguageSelectionTest, SettingsFilesAreCsonWhateverTheExtensionLists)
{
    // With the CSON mode's extensions emptied, only a match on the settings path itself can still
    // yield cson.
    for (LanguageMode& mode : preferences.languageModes) {
        if (mode.id == QStringLiteral("cson"))
            mode.extensions.clear();
    }
    // Both the current and the legacy settings paths are checked.
    EXPECT_EQ(languageModeForFile(urlOf(PreferencesStore::settingsFileURL()), preferences).id,
        QStringLiteral("cson"));
    EXPECT_EQ(languageModeForFile(urlOf(PreferencesStore::legacySettingsFileURL()), preferences).id,
        QStringLiteral("cson"));
    // The same file by another spelling of its path.
    const QString dotted
        = QFileInfo(PreferencesStore::settingsFileURL()).path() + QStringLiteral("/./settings.cson");
    // The path with a "/./" segment must still count as the settings file, so the match cannot be
    // a plain string comparison.
    EXPECT_EQ(languageModeForFile(urlOf(dotted), preferences).id, QStringLiteral("cson"));
    // Any other file follows the (emptied) extension list.
    EXPECT_EQ(languageModeForFile(urlOf(QStringLiteral("/tmp/other.cson")), preferences).id,
        QStringLiteral("text"));

    // Without a loaded CSON mode the settings file is plain text.
    preferences.languageModes.removeIf(
        [](const LanguageMode& mode) { return mode.id == QStringLiteral("cson"); });
    // The fallback is checked on csonLanguageMode itself: with no CSON mode loaded it returns
    // text.
    EXPECT_EQ(csonLanguageMode(preferences).id, QStringLiteral("text"));
}

TEST_F(LanguageSelectionTest, ChoosingALanguageRecolorsEveryTabOfTheDocument)
{
    const QString notes = writeFile(QStringLiteral("notes.txt"), "def f():\n    pass\n");
    const QString other = writeFile(QStringLiteral("other.txt"), "plain\n");
    auto pane = makePane();
    auto second = makePane();
    pane->openFile(urlOf(notes));
    pane->openFile(urlOf(other));
    // Opening other.txt made it active, so tab 0 is selected again to put notes.txt back in front.
    pane->selectTab(0);
    second->openFile(urlOf(notes));
    // Both panes must share one EditorDocument, or the second pane could not follow the first.
    ASSERT_EQ(pane->activeTab().document(), second->activeTab().document());
    // The colours are read from the second pane's storage, so the recolouring has to reach a pane
    // that was not acted on.
    const TextStorage& shown = *second->textView()->textStorage();
    // Precondition: as a .txt file, notes starts without keyword colouring.
    ASSERT_NE(shown.foregroundColorAt(0), preferences.theme.keyword);
    QSignalSpy told(&pane->activeDocument(), &EditorDocument::didChange);

    pane->setActiveDocumentLanguageMode(QStringLiteral("python"));
    // Exactly one signal, even though the override and the resolved language both change.
    EXPECT_EQ(told.size(), 1); // the choice and the language it leads to
    EXPECT_EQ(pane->activeDocument().language().id, QStringLiteral("python"));
    EXPECT_EQ(shown.foregroundColorAt(0), preferences.theme.keyword); // "def"
    EXPECT_EQ(pane->activeDocument().languageOverrideID(), QStringLiteral("python"));
    EXPECT_EQ(pane->activeTab().language.id, QStringLiteral("python"));
    EXPECT_EQ(pane->language().id, QStringLiteral("python"));
    EXPECT_EQ(pane->statusText(), QStringLiteral("Python"));
    EXPECT_EQ(pane->tabs()[1]->language.id, QStringLiteral("text")); // another document
    // The other pane follows through the change notification.
    EXPECT_EQ(second->activeTab().language.id, QStringLiteral("python"));
    EXPECT_EQ(second->language().id, QStringLiteral("python"));
    EXPECT_EQ(second->statusText(), QStringLiteral("Python"));

    // With the override cleared, notes.txt falls back to its extension, which gives text.
    pane->setActiveDocumentLanguageMode(std::nullopt); // "Automatic"
    EXPECT_FALSE(pane->activeDocument().languageOverrideID());
    EXPECT_EQ(pane->statusText(), QStringLiteral("Text"));
    EXPECT_EQ(second->activeTab().language.id, QStringLiteral("text"));
    EXPECT_NE(shown.foregroundColorAt(0), preferences.theme.keyword);
    // The count rises from 1 to 2, one signal for each call.
    EXPECT_EQ(told.size(), 2);
}

TEST_F(LanguageSelectionTest, AFreshUntitledTabIgnoresTheChoice)
{
    auto pane = makePane();
    // The pane starts on a new untitled tab, and the test expects the choice to leave no override
    // behind.
    pane->setActiveDocumentLanguageMode(QStringLiteral("python"));
    EXPECT_FALSE(pane->activeDocument().languageOverrideID());
    EXPECT_EQ(pane->activeTab().language.id, QStringLiteral("text"));
    EXPECT_EQ(pane->statusText(), QStringLiteral("No File"));
}

} // namespace
