// A column's terminal keeps the size of its pane through settings reloads:
// the grid, the emulator and the pseudo-terminal (the size its programs
// read) agree once the layout settles, also for a column that a reload hid
// and a later one showed again, and an absurd font size loses no output.
#include "WorkspaceFixture.h"

#include "terminal/TerminalSession.h"
#include "terminal/TerminalViewController.h"

#include <QScrollArea>

#include <cmath>

#include <sys/ioctl.h>

namespace
{

struct Size {
    int columns = 0;
    int rows = 0;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size)
{
    return out << size.columns << "x" << size.rows;
}

// What a program in the terminal reads with TIOCGWINSZ.
Size ptySize(const TerminalSession& session)
{
    winsize size {};
    if (::ioctl(session.process->masterFD(), TIOCGWINSZ, &size) != 0)
        return {};
    return {size.ws_col, size.ws_row};
}

Size emulatorSize(const TerminalSession& session)
{
    return {session.emulator.columns(), session.emulator.rows()};
}

// The cells that fit the pane's visible area at the grid's font.
Size fittedSize(TerminalViewController& pane)
{
    const QSize content = pane.scrollView()->viewport()->size();
    const TerminalGridView::GridSize fitted = pane.gridView()->gridSize(content.width(), content.height());
    return {fitted.columns, fitted.rows};
}

// Every line of the document, wrapped rows joined.
QString documentText(const TerminalEmulator& emulator)
{
    QString text;
    for (int line = 0; line < emulator.lineCount(); ++line) {
        for (const TerminalCell& cell : emulator.lineCells(line))
            text += QString::fromUcs4(&cell.character, 1);
        if (!emulator.lineWrapped(line))
            text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

TEST_F(WorkspaceTest, aTerminalMatchesItsPaneThroughReloadsThatHideAndShowItsColumn)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    WorkspaceEditorColumns& columns = workspace.editorColumns();
    const auto reload = [&](const QByteArray& editor, const QByteArray& terminal) {
        testsupport::writeFile(PreferencesStore::settingsFileURL(),
            "{\n  editor: {\n    " + editor + "\n  }\n  terminal: {\n    " + terminal + "\n  }\n}\n");
        workspace.reloadSettings();
    };
    reload("columnWidth: 50", "fontSize: 12");
    // Room for two columns of 50 characters, not for two of 80.
    QWidget* window = windows.back().get();
    window->resize(int(std::ceil(workspace.currentSidebarWidth() + workspace.sidebarDividerThickness()
                       + columns.widthOfEditorColumns(2)))
            + 20,
        800);
    ASSERT_TRUE(eventually([&] { return columns.visibleEditorCount() == 2; }));
    TerminalViewController* second = columns.terminalControllers()[1];
    ASSERT_TRUE(eventually([&] { return second->activeSession() && second->activeSession()->started; }));
    TerminalSession& session = *second->activeSession();
    const auto settled = [&] {
        const Size fitted = fittedSize(*second);
        return emulatorSize(session) == fitted && ptySize(session) == fitted;
    };
    ASSERT_TRUE(eventually(settled));
    session.process->write("echo marker-$((6*7))\r");
    ASSERT_TRUE(eventually([&] { return documentText(session.emulator).contains("\nmarker-42"); }));

    reload("columnWidth: 80", "fontSize: 24");
    ASSERT_EQ(columns.visibleEditorCount(), 1) << "two columns of 80 do not fit";

    // The font came back while the column was hidden: showing it again
    // fits the grid to it.
    reload("columnWidth: 50", "fontSize: 12");
    ASSERT_EQ(columns.visibleEditorCount(), 2);
    EXPECT_TRUE(eventually(settled)) << emulatorSize(session) << " " << ptySize(session) << " in "
                                     << fittedSize(*second);

    // A font size past any screen is clamped: the pane keeps a usable grid
    // and the output.
    reload("columnWidth: 50", "fontSize: 1e308");
    EXPECT_EQ(preferences.terminalFontSize, PreferencesStore::kMaximumTerminalFontSize);
    EXPECT_TRUE(eventually(settled)) << emulatorSize(session) << " " << ptySize(session);
    reload("columnWidth: 50", "fontSize: 12");
    EXPECT_TRUE(eventually(settled)) << emulatorSize(session) << " " << ptySize(session);
    EXPECT_TRUE(documentText(session.emulator).contains("\nmarker-42"))
        << documentText(session.emulator).toStdString();
}
