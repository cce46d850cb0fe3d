// Background swatches: the per-file choice in the user defaults, the order
// of precedence, and the swatch submenu.
#include "EditorPaneFixture.h"

#include "editor/pane/BackgroundSwatches.h"
#include "settings/UserDefaults.h"

#include <QAction>
#include <QMenu>

namespace
{

// Three swatches, each with one channel at 0x80 so every color check below can tell which swatch
// was applied; the capitalised "Red" also fixes the menu order tested further down.
class BackgroundSwatchesTest : public EditorPaneTest
{
protected:
    void SetUp() override
    {
        EditorPaneTest::SetUp();
        // Set after the base SetUp, so these swatches are what every pane made in a test reads.
        preferences.colorSwatches = {{QStringLiteral("Red"), QColor(0x80, 0, 0)},
            {QStringLiteral("blue"), QColor(0, 0, 0x80)}, {QStringLiteral("green"), QColor(0, 0x80, 0)}};
    }
};

TEST_F(BackgroundSwatchesTest, FileSwatchWinsOverPaneSwatchOverTheme)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), "x");
    auto pane = makePane();
    auto other = makePane();
    pane->openFile(urlOf(path));
    const QColor theme = preferences.theme.background;
    EXPECT_EQ(pane->textView()->backgroundColor(), theme);

    // With no file swatch chosen, the pane's swatch outranks the theme.
    pane->setEditorBackgroundSwatch(QStringLiteral("blue"));
    EXPECT_EQ(pane->textView()->backgroundColor(), QColor(0, 0, 0x80));
    // The file's swatch then outranks the pane's blue, which stays set underneath.
    pane->setFileBackgroundSwatch(QStringLiteral("Red"));
    EXPECT_EQ(pane->textView()->backgroundColor(), QColor(0x80, 0, 0));
    // The other pane takes the file's swatch when it shows the file, also
    // when reached through a "." component.
    other->openFile(urlOf(QDir(folder.path()).filePath(QStringLiteral("./notes.txt"))));
    // This pane never chose a swatch, so the red can only come from the stored per-file choice,
    // found even though the path held a "." component.
    EXPECT_EQ(other->textView()->backgroundColor(), QColor(0x80, 0, 0));

    // A swatch no longer defined falls through without losing the choice.
    preferences.colorSwatches.remove(QStringLiteral("Red"));
    // Re-applying after the removal falls back to the pane's blue, while the stored name "Red"
    // survives and would apply again if the swatch were redefined.
    pane->applyBackgroundSwatch();
    EXPECT_EQ(pane->textView()->backgroundColor(), QColor(0, 0, 0x80));
    EXPECT_EQ(pane->fileBackgroundSwatchName(), QStringLiteral("Red"));

    // Both choices must be cleared before the theme shows again.
    pane->setFileBackgroundSwatch(std::nullopt);
    pane->setEditorBackgroundSwatch(std::nullopt);
    EXPECT_EQ(pane->textView()->backgroundColor(), theme);
    EXPECT_EQ(pane->fileBackgroundSwatchName(), std::nullopt);
}

TEST_F(BackgroundSwatchesTest, PaneSwatchReportsToTheDelegateAndFileSwatchDoesNot)
{
    auto pane = makePane();
    const qsizetype before = delegate.statuses.size();
    // An untitled tab has no URL to key the choice by, so nothing is stored and no status is sent.
    pane->setFileBackgroundSwatch(QStringLiteral("blue")); // untitled: nothing happens
    EXPECT_EQ(pane->fileBackgroundSwatchName(), std::nullopt);
    EXPECT_EQ(delegate.statuses.size(), before);
    pane->setEditorBackgroundSwatch(QStringLiteral("blue"));
    // Exactly one status is added per pane swatch change.
    EXPECT_EQ(delegate.statuses.size(), before + 1);
}

TEST_F(BackgroundSwatchesTest, StoredDictionaryOfTheWrongShapeReadsAsEmptyAndIsReplaced)
{
    UserDefaults& defaults = UserDefaults::standard();
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/x/../a.txt"));
    // The value 3 is not a string, so the whole dictionary reads as empty rather than as a partial
    // map.
    defaults.setValue(
        QString::fromLatin1(kFileBackgroundSwatchesKey), QVariantMap {{QStringLiteral("/tmp/a.txt"), 3}});
    EXPECT_EQ(storedFileBackgroundSwatch(url, defaults), std::nullopt);
    // Storing writes a fresh dictionary: the malformed entry is gone and the key is the normalised
    // "/tmp/a.txt", not the "x/.." form given.
    storeFileBackgroundSwatch(QStringLiteral("blue"), url, defaults);
    EXPECT_EQ(defaults.stringDictionary(QString::fromLatin1(kFileBackgroundSwatchesKey)),
        (QMap<QString, QString> {{QStringLiteral("/tmp/a.txt"), QStringLiteral("blue")}}));
    EXPECT_EQ(storedFileBackgroundSwatch(QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), defaults),
        QStringLiteral("blue"));
    // An empty URL has no path to key by and finds nothing.
    EXPECT_EQ(storedFileBackgroundSwatch(QUrl(), defaults), std::nullopt);
}

TEST_F(BackgroundSwatchesTest, MenuListsSwatchesSortedWithTheCurrentOneCheckedThenClear)
{
    std::vector<std::optional<QString>> picked;
    std::unique_ptr<QMenu> menu(makeBackgroundSwatchMenu(QStringLiteral("blue"), preferences.colorSwatches,
        [&picked](std::optional<QString> name) { picked.push_back(name); }));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // "Red" before "blue" shows the order compares case-sensitively, capitals first.
    EXPECT_EQ(titles, (QStringList {"Red", "blue", "green", "-", "Clear"}));
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->icon().isNull());
    menu->actions()[2]->trigger();
    // Index 4 is Clear because the separator sits at index 3; Clear reports std::nullopt to the
    // callback.
    menu->actions()[4]->trigger();
    EXPECT_EQ(picked, (std::vector<std::optional<QString>> {QStringLiteral("green"), std::nullopt}));

    // The pane's context-menu entries: no file submenu for an untitled tab.
    auto pane = makePane();
    QMenu context;
    pane->addBackgroundSwatchMenus(&context);
    QStringList entries;
    for (QAction* action : context.actions())
        if (!action->isSeparator())
            entries.append(action->text());
    EXPECT_EQ(entries, QStringList {QStringLiteral("Editor Background")});
}

} // namespace
