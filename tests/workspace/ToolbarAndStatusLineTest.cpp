// The toolbar row built from `toolbarItems` and the actions its buttons
// send; the status line's right-aligned, head-truncated text.
#include "settings/PreferencesStore.h"
#include "workspace/StatusTextView.h"
#include "workspace/WorkspaceToolbar.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <cmath>

namespace
{

// Records each action it receives as a short name, in call order, so a test can compare clicks
// with an expected list. For the default toolbar, those names must equal the toolbar item ids.
class RecordingToolbarDelegate : public WorkspaceToolbarDelegate
{
public:
    // Appended to by every override below, one entry per call; nothing here clears it, so it holds
    // every action since the delegate was made.
    QStringList actions;

    void openFolderAction() override { actions.append(QStringLiteral("openFolder")); }
    void openFileAction() override { actions.append(QStringLiteral("openFile")); }
    void saveAction() override { actions.append(QStringLiteral("save")); }
    void quickOpenAction() override { actions.append(QStringLiteral("quickOpen")); }
    void findAction() override { actions.append(QStringLiteral("find")); }
    void terminalAction() override { actions.append(QStringLiteral("terminal")); }
    void newViewAction() override { actions.append(QStringLiteral("newView")); }
    void gotoAction() override { actions.append(QStringLiteral("goto")); }
    void emojiAction() override { actions.append(QStringLiteral("emoji")); }
    void toggleTreeAction() override { actions.append(QStringLiteral("toggleTree")); }
    void refreshTreeAction() override { actions.append(QStringLiteral("refreshTree")); }
};

// Lists the tool tips in the order buttons() gives them, so a test can check both which buttons
// the row holds and their order.
QStringList toolTips(const WorkspaceToolbar& toolbar)
{
    QStringList tips;
    for (QToolButton* button : toolbar.buttons())
        tips.append(button->toolTip());
    return tips;
}

// A default PreferencesStore supplies the default item list, which the check at the end compares
// with the recorded actions.
TEST(WorkspaceToolbar, TheDefaultItemsGiveElevenButtonsThatEachSendTheirOwnAction)
{
    PreferencesStore preferences;
    WorkspaceToolbar toolbar;
    RecordingToolbarDelegate delegate;
    toolbar.delegate = &delegate;
    // Buttons exist only after rebuildToolbar reads the item list. The toolbar is shown before the
    // clicks below so the buttons get the mouse events as they would on screen.
    toolbar.rebuildToolbar(preferences);
    toolbar.show();

    EXPECT_EQ(toolTips(toolbar),
        (QStringList {"Open Folder", "Open File", "Save", "Quick Open", "Find/Replace", "Toggle Terminal",
            "New View of File", "Go to Line", "Emoji & Symbols", "Toggle Tree", "Refresh Tree"}));
    for (QToolButton* button : toolbar.buttons()) {
        EXPECT_FALSE(button->icon().isNull()) << button->toolTip().toStdString();
        EXPECT_EQ(button->size(), QSize(32, 28));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clicking each button once, in row order, must record each default item id once and in the
    // same order. This proves every button is wired to its own action.
    EXPECT_EQ(delegate.actions, PreferencesStore::defaultToolbarItems());
    // The bar's height is the 28-point button row plus 8 points above and 8 below.
    EXPECT_EQ(toolbar.sizeHint().height(), 8 + 28 + 8);
}

TEST(WorkspaceToolbar, RebuildingFollowsTheListSkippingUnknownIdsAndRepeatingRepeatedOnes)
{
    PreferencesStore preferences;
    WorkspaceToolbar toolbar;
    RecordingToolbarDelegate delegate;
    toolbar.delegate = &delegate;
    // This first build makes the default buttons, which the second build must remove.
    toolbar.rebuildToolbar(preferences);

    // The unknown id is dropped and the repeated id gives a second button. The new panel
    // background checks that a rebuild also applies the theme colour to the toolbar's palette.
    preferences.toolbarItems = {QStringLiteral("find"), QStringLiteral("nosuchitem"), QStringLiteral("find")};
    preferences.theme.panelBackground = QColor(0x11, 0x22, 0x33);
    toolbar.rebuildToolbar(preferences);
    EXPECT_EQ(toolTips(toolbar), (QStringList {"Find/Replace", "Find/Replace"}));
    // findChildren counts every QToolButton still parented to the toolbar, so buttons left over
    // from the first build would show here even if buttons() no longer listed them.
    EXPECT_EQ(toolbar.findChildren<QToolButton*>().size(), 2) << "the old buttons are gone";
    EXPECT_EQ(toolbar.palette().color(QPalette::Window), QColor(0x11, 0x22, 0x33));
    toolbar.show();
    for (QToolButton* button : toolbar.buttons())
        QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(delegate.actions, (QStringList {"find", "find"}));

    // An empty item list gives an empty row; it does not fall back to the defaults.
    preferences.toolbarItems.clear();
    toolbar.rebuildToolbar(preferences);
    EXPECT_TRUE(toolbar.buttons().isEmpty());
}

TEST(WorkspaceToolbar, AnUnknownSymbolGivesAButtonWithoutImageThatStillWorks)
{
    WorkspaceToolbar toolbar;
    RecordingToolbarDelegate delegate;
    toolbar.delegate = &delegate;
    // The button is made directly with a symbol name that has no image, to show that it is still
    // made, keeps its tip and sends its action.
    QToolButton* button = toolbar.makeToolbarButton(QStringLiteral("no.such.symbol"), QStringLiteral("Tip"),
        &WorkspaceToolbarDelegate::saveAction, Qt::white);
    toolbar.show();
    EXPECT_TRUE(button->icon().isNull());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Tip"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(delegate.actions, (QStringList {"save"}));

    // A symbol is drawn in the one colour given.
    const QImage image
        = WorkspaceToolbar::symbolImage(QStringLiteral("arrow.clockwise"), QColor(0xFF, 0x00, 0x00))
              .pixmap(18, 18)
              .toImage()
              .convertToFormat(QImage::Format_ARGB32);
    // Counts the opaque pixels so the check cannot pass on an empty image: at least one must be
    // inked, and each must be exactly the red that was asked for.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint edge pixels lose colour precision to premultiplication.
            if (pixel.alpha() < 128)
                continue;
            ++inked;
            EXPECT_EQ(pixel.rgb(), QColor(0xFF, 0x00, 0x00).rgb());
        }
    }
    EXPECT_GT(inked, 0);
}

// Columns of `view` that hold any ink, drawn over a transparent background.
std::pair<int, int> inkedColumns(StatusTextView& view)
{
    // The image starts fully transparent, so any pixel with alpha above zero was painted by the
    // view, and the outermost such columns bound the drawn text.
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    // With no ink at all, the result stays at first = width and last = -1.
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

TEST(StatusTextView, ShowsReadyThenEachMessageRightAlignedLosingTheBeginningWhenTooLong)
{
    StatusTextView status;
    status.setTextColor(Qt::white);
    status.resize(300, 22);
    // Before any setText, the view holds "Ready".
    EXPECT_EQ(status.text(), QStringLiteral("Ready"));

    status.setText(QStringLiteral("Saved"));
    const auto [first, last] = inkedColumns(status);
    // In the 300-wide view, short right-aligned text starts past column 200 and ends within the
    // last 10 columns.
    EXPECT_GT(first, 200) << "short text keeps to the right";
    EXPECT_GE(last, 290);

    // The 200 'x' characters make the text far wider than 300, so its beginning must be cut.
    const QString longText
        = QStringLiteral("Opened ") + QString(200, QLatin1Char('x')) + QStringLiteral(" the-end.txt");
    status.setText(longText);
    // displayedText gives the string drawn at a given width; a cut beginning is replaced by the
    // leading ellipsis character.
    const QString shown = status.displayedText(status.width());
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" the-end.txt")));
    EXPECT_EQ(status.text(), longText) << "the text itself is kept whole";
    // Once cut, the shown text fills the width, so its ink begins near the left edge.
    EXPECT_LT(inkedColumns(status).first, 10);
}

// A reason ending the text keeps its start when it is too wide on its own;
// one that fits is shown whole after whatever else fits.
TEST(StatusTextView, AReasonTooWideOnItsOwnShowsItsStart)
{
    StatusTextView status;
    const QFontMetricsF metrics(status.font());
    const QString ellipsis(QChar(0x2026));
    const QString reason = QStringLiteral("Auf dem Ger\u00e4t ist kein Speicherplatz mehr verf\u00fcgbar");
    // Just too narrow for the reason alone, and wide enough for it after an
    // ellipsis.
    const int tooNarrow = int(std::floor(metrics.horizontalAdvance(reason))) - 1;
    // Rounded up plus 2 so that the ellipsis and the whole reason fit despite fractional advances.
    const int wideEnough = int(std::ceil(metrics.horizontalAdvance(ellipsis + reason))) + 2;
    const QString path = QStringLiteral("/home/someone/.local/state/TollveraCode/journals");
    struct Case {
        const char* what;
        QString text;
        int width;
        bool showsReasonStart; // else the whole reason at the end
    };
    // The first three cases are narrower than the reason alone (the first at half that width), so
    // only its start may show. The last two leave room for an ellipsis and the whole reason.
    const Case cases[] = {
        {"a reason alone", QStringLiteral("Could not save big.txt: ") + reason, tooNarrow / 2, true},
        {"after a path",
            QStringLiteral("Unsaved edits are not protected: cannot write to ") + path + QStringLiteral(": ")
                + reason,
            tooNarrow, true},
        {"after a key's status", QStringLiteral("Line 3, Column 4 - Could not save big.txt: ") + reason,
            tooNarrow, true},
        {"fitting", QStringLiteral("Line 3, Column 4 - Could not save big.txt: ") + reason, wideEnough,
            false},
        {"fitting with room", QStringLiteral("Could not save big.txt: ") + reason, wideEnough + 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status.setText(c.text);
        const QString shown = status.displayedText(c.width);
        // Whatever is chosen, the shown string must fit the width it was given.
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
        if (c.showsReasonStart) {
            ASSERT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
            // chopped(1) drops the trailing ellipsis; what is left must be a prefix of the reason,
            // so nothing from before the reason is shown.
            EXPECT_TRUE(reason.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_GT(shown.size(), 10) << "as much of the reason as fits";
        } else {
            // When the reason fits, the cut moves to the front and the reason stays whole at the
            // end.
            EXPECT_TRUE(shown.startsWith(ellipsis)) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(reason)) << shown.toStdString();
        }
    }
}

} // namespace
