// The terminal pane: its view, its sessions' shells, output, input and
// redraws (see TerminalViewController.h). Tabs and the strip are in
// TerminalViewControllerTabs.cpp, key commands in
// TerminalViewControllerKeys.cpp, the saved state in
// TerminalViewControllerRestore.cpp.
#include "terminal/TerminalViewController.h"

#include "editor/view/ThemedScrollBar.h"
#include "settings/PreferencesStore.h"
#include "terminal/ProcessHelpers.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalTabView.h"
#include "text/FirstFrame.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>

#include <pwd.h>
#include <unistd.h>

namespace
{

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;

void setBackground(QWidget* widget, const QColor& color)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

TerminalViewController::TerminalViewController(QObject* parent)
    : QObject(parent)
{
}

TerminalViewController::~TerminalViewController()
{
    if (grid)
        grid->setEmulator(nullptr);
    for (const auto& session : std::as_const(sessionList)) {
        session->process->onOutput = nullptr;
        session->process->onOutputDrained = nullptr;
        session->process->onTermination = nullptr;
        hangUp(*session);
    }
    if (rootView)
        rootView->removeEventFilter(this);
    if (scrollArea)
        scrollArea->viewport()->removeEventFilter(this);
    watchedRoot = watchedViewport = nullptr;
    // A view never embedded anywhere is still ours.
    if (rootView && !rootView->parent())
        delete rootView.data();
}

QWidget* TerminalViewController::view()
{
    if (!rootView)
        loadView();
    return rootView;
}

TerminalSession* TerminalViewController::activeSession() const
{
    if (activeIndex < 0 || activeIndex >= sessionList.size())
        return nullptr;
    return sessionList[activeIndex].get();
}

std::shared_ptr<TerminalSession> TerminalViewController::sessionPointer(const TerminalSession* session) const
{
    for (const auto& candidate : sessionList) {
        if (candidate.get() == session)
            return candidate;
    }
    return nullptr;
}

void TerminalViewController::loadView()
{
    const PreferencesStore& store = PreferencesStore::shared();
    rootView = new QWidget;
    setBackground(rootView, store.theme.terminalBackground);
    rootView->installEventFilter(this);
    watchedRoot = rootView;

    tabBarView = new QWidget(rootView);
    setBackground(tabBarView, store.theme.panelBackground);
    tabBarView->setFixedHeight(0);
    tabBarView->hide();
    tabStack = new QHBoxLayout(tabBarView);
    tabStack->setContentsMargins(6, 0, 6, 0);
    tabStack->setSpacing(4);
    tabStack->addStretch(1);

    grid = new TerminalGridView;
    grid->setTerminalFont(store.terminalFont());
    applyGridAppearance(store);
    QPointer<TerminalViewController> pane = this;
    grid->onInput = [pane](const QByteArray& bytes) {
        if (pane)
            pane->handleInput(bytes);
    };
    grid->keyCommandHandler = [pane](QKeyEvent* event) {
        return pane && event && pane->handleKeyCommand(KeyPress::fromEvent(*event));
    };
    grid->currentBackgroundSwatch = [pane]() -> QString {
        const TerminalSession* session = pane ? pane->activeSession() : nullptr;
        return session ? session->backgroundSwatch : QString();
    };
    grid->onBackgroundSwatchPicked = [pane](std::optional<QString> name) {
        TerminalSession* session = pane ? pane->activeSession() : nullptr;
        if (!session)
            return;
        session->backgroundSwatch = name.value_or(QString());
        pane->applySessionBackground();
        pane->scheduleProjectAutoSave();
    };
    grid->onClearHistory = [pane] {
        TerminalSession* session = pane ? pane->activeSession() : nullptr;
        if (!session)
            return;
        session->pendingHistory.clear();
        session->emulator.clearScrollback();
        pane->scheduleProjectAutoSave();
    };

    scrollArea = new QScrollArea(rootView);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(false);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A fixed scroll bar keeps the column count from changing whenever the
    // scroll-back starts to overflow the view.
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setWidget(grid);
    setBackground(scrollArea->viewport(), store.theme.terminalBackground);
    scrollArea->viewport()->installEventFilter(this);
    watchedViewport = scrollArea->viewport();
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &TerminalViewController::scrollPositionChanged);

    auto* layout = new QVBoxLayout(rootView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabBarView);
    layout->addWidget(scrollArea, 1);

    sessionList = {makeSession()};
    activeIndex = 0;
    grid->setEmulator(&sessionList.first()->emulator);
    applySessionBackground();
    if (pendingRestore) {
        const TerminalTabsState state = *pendingRestore;
        pendingRestore.reset();
        restoreTabs(state);
    }
}

void TerminalViewController::applyGridAppearance(const PreferencesStore& store)
{
    grid->applyTheme(store.theme);
    grid->setWordCharacters(store.terminalWordCharacters);
}

bool TerminalViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Compared as plain objects: the widgets may be half destroyed here.
    if (watched == watchedRoot && event->type() == QEvent::Show) {
        // Shown in a window: the active tab's shell starts, once the window
        // has settled which columns it shows (a window that opens shows
        // every column for a moment before it knows its width).
        const QPointer<TerminalViewController> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->isShownInWindow())
                return;
            if (TerminalSession* session = self->activeSession())
                self->startShell(session);
        });
    } else if (watched == watchedViewport
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // A hidden pane leaves its cells as they were (its size is made up),
        // so one shown again fits them now: a font changed meanwhile, or a
        // resize, brings no Resize event once it shows at its old size.
        resizeSessionsToFit();
        // A divider drag moves and grows the view a few pixels at a time,
        // and rows move with it: all of it is drawn again, so no row keeps
        // a part drawn at another place.
        if (grid)
            grid->update();
    }
    return QObject::eventFilter(watched, event);
}

bool TerminalViewController::isShownInWindow() const
{
    return rootView && rootView->isVisible();
}

std::shared_ptr<TerminalSession> TerminalViewController::makeSession()
{
    const TerminalGridView::GridSize size
        = fittedGridSize().value_or(TerminalGridView::GridSize {kDefaultColumns, kDefaultRows});
    auto session = std::make_shared<TerminalSession>(size.columns, size.rows);
    const std::weak_ptr<TerminalSession> weakSession = session;
    const QPointer<TerminalViewController> pane = this;
    session->emulator.onUpdate = [pane, weakSession] {
        if (const auto strong = weakSession.lock(); pane && strong)
            pane->sessionDidUpdate(strong.get());
    };
    session->emulator.onBell = [] { QApplication::beep(); };
    // Replies go to whatever process the session runs now.
    session->emulator.onResponse = [weakSession](const QByteArray& bytes) {
        if (const auto strong = weakSession.lock())
            strong->process->write(bytes);
    };
    return session;
}

void TerminalViewController::hangUp(TerminalSession& session)
{
    PTYProcess& process = *session.process;
    if (!process.isRunning())
        return;
    if (process.childPID() >= 1)
        ::kill(process.childPID(), SIGHUP);
    process.stop();
}

// Shells ------------------------------------------------------------------------

QString TerminalViewController::loginShellPath()
{
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_shell || !*entry->pw_shell)
        return {};
    return QString::fromLocal8Bit(entry->pw_shell);
}

QString TerminalViewController::firstUsableShell(const QStringList& candidates)
{
    for (QString candidate : candidates) {
        if (candidate == QLatin1String("~") || candidate.startsWith(QLatin1String("~/")))
            candidate = QDir::homePath() + candidate.mid(1);
        if (!candidate.startsWith(QLatin1Char('/')))
            continue;
        const QFileInfo info(candidate);
        if (info.exists() && !info.isDir() && info.isExecutable())
            return candidate;
    }
    return QStringLiteral("/bin/zsh");
}

QString TerminalViewController::resolveShellURL() const
{
    QStringList candidates;
    if (const QString login = loginShellPath(); !login.isEmpty())
        candidates << login;
    if (const QString shell = qEnvironmentVariable("SHELL"); !shell.isEmpty())
        candidates << shell;
    candidates << QStringLiteral("/bin/zsh");
    return firstUsableShell(candidates);
}

QProcessEnvironment TerminalViewController::shellEnvironment(
    QProcessEnvironment base, const QString& workingDirectory, const QString& shellPath)
{
    base.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    base.insert(QStringLiteral("PWD"), workingDirectory);
    base.insert(QStringLiteral("SHELL"), shellPath);
    base.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    if (base.value(QStringLiteral("LANG")).isEmpty())
        base.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    return base;
}

QStringList TerminalViewController::shellArguments(const QString& shellPath)
{
    if (QFileInfo(shellPath).fileName().toLower() == QLatin1String("fish"))
        return {QStringLiteral("--login"), QStringLiteral("--interactive")};
    return {QStringLiteral("-l"), QStringLiteral("-i")};
}

void TerminalViewController::startShell(TerminalSession* target)
{
    const std::shared_ptr<TerminalSession> session = sessionPointer(target);
    if (!session || session->started)
        return;
    // In a launching program the shell (its fork, its start-up files) waits
    // until the first frame is on screen.
    if (firstframe::isHeld()) {
        const QPointer<TerminalViewController> pane = this;
        const std::weak_ptr<TerminalSession> later = session;
        firstframe::afterFirstFrame(this, [pane, later] {
            if (const auto strong = later.lock(); pane && strong)
                pane->startShell(strong.get());
        });
        return;
    }
    session->started = true;
    resizeSessionsToFit();

    // The saved history is laid out once the shell first writes: by then
    // the pane has its real width (a pane starts its shell as soon as it
    // shows, often before the window has its final size), and the history's
    // lines wrap as wide as they can.
    if (!session->pendingHistory.isEmpty())
        session->historyRestored = true;

    QString directory = QDir::homePath();
    if (!session->preferredWorkingDirectory.isEmpty()
        && QFileInfo(session->preferredWorkingDirectory).isDir())
        directory = session->preferredWorkingDirectory;
    const QString shell = resolveShellURL();
    const QProcessEnvironment environment
        = shellEnvironment(QProcessEnvironment::systemEnvironment(), directory, shell);

    const std::weak_ptr<TerminalSession> weakSession = session;
    const QPointer<TerminalViewController> pane = this;
    // Output arrives on this thread, one chunk per read.
    session->process->onOutput = [weakSession](const QByteArray& bytes) {
        if (const auto strong = weakSession.lock()) {
            showPendingHistory(*strong);
            strong->emulator.feed(bytes);
        }
    };
    // All output at hand parsed: a display due now is drawn without another
    // turn of the event loop.
    session->process->onOutputDrained = [pane] {
        if (pane)
            pane->outputDrained();
    };
    // Queued: the exit replaces the process that is calling.
    session->process->onTermination = [pane, weakSession] {
        if (!pane)
            return;
        QMetaObject::invokeMethod(
            pane.data(),
            [pane, weakSession] {
                if (const auto strong = weakSession.lock(); pane && strong)
                    pane->shellDidExit(strong);
            },
            Qt::QueuedConnection);
    };

    const auto error = session->process->start(shell, shellArguments(shell), environment, directory,
        session->emulator.columns(), session->emulator.rows());
    if (error) {
        showPendingHistory(*session);
        session->emulator.feedText(QStringLiteral("Unable to start shell ") + shell + QStringLiteral(": ")
            + error->description() + QStringLiteral("\r\n"));
    }
}

void TerminalViewController::showPendingHistory(TerminalSession& session)
{
    if (session.pendingHistory.isEmpty())
        return;
    session.emulator.feedRestoredHistory(session.pendingHistory);
    session.pendingHistory.clear();
}

void TerminalViewController::shellDidExit(const std::shared_ptr<TerminalSession>& session)
{
    if (!sessionList.contains(session))
        return;
    showPendingHistory(*session);
    session->emulator.feedText(u"\r\n[process exited - press Return to restart]\r\n");
    session->started = false;
    session->process = std::make_unique<PTYProcess>();
}

void TerminalViewController::handleInput(const QByteArray& bytes)
{
    TerminalSession* session = activeSession();
    if (!session)
        return;
    if (session->started) {
        followOutput = true;
        unansweredInputTime = frameClock->now();
        session->process->write(bytes);
        return;
    }
    if (bytes.contains('\r'))
        startShell(session);
}

// Showing and sizing -------------------------------------------------------------

void TerminalViewController::showActiveSession(bool focus)
{
    TerminalSession* session = activeSession();
    if (!session || !grid)
        return;
    grid->setEmulator(&session->emulator);
    grid->clearSelection();
    applySessionBackground();
    followOutput = true;
    resizeSessionsToFit();
    scheduleDisplay();
    if (focus && isShownInWindow())
        grid->setFocus(Qt::OtherFocusReason);
}

std::optional<TerminalGridView::GridSize> TerminalViewController::fittedGridSize() const
{
    // A hidden scroll area has a made-up size; the cells are fitted once it
    // shows.
    if (!scrollArea || !grid || !scrollArea->viewport()->isVisible())
        return std::nullopt;
    const QSize content = scrollArea->viewport()->size();
    if (content.width() <= 0 || content.height() <= 0)
        return std::nullopt;
    return grid->gridSize(content.width(), content.height());
}

void TerminalViewController::resizeSessionsToFit()
{
    const std::optional<TerminalGridView::GridSize> fitted = fittedGridSize();
    if (!fitted)
        return;
    const TerminalGridView::GridSize size = *fitted;
    for (const auto& session : std::as_const(sessionList)) {
        TerminalEmulator& emulator = session->emulator;
        if (emulator.columns() == size.columns && emulator.rows() == size.rows)
            continue;
        // Re-wrapped lines no longer hold the selected text where it was.
        if (emulator.columns() != size.columns && grid->emulator() == &emulator)
            grid->clearSelection();
        emulator.resize(size.columns, size.rows);
        if (session->process->masterFD() >= 0)
            setTerminalWindowSize(session->process->masterFD(), size.columns, size.rows);
    }
    sizeGridView();
    if (followOutput)
        scrollToBottom();
}

void TerminalViewController::sizeGridView()
{
    // The lines beyond the screen's rows (the scroll-back) add whole rows to
    // the viewport's height, so every scroll position from the top to the
    // bottom is a whole number of rows and no row is ever shown cut.
    const QSize content = scrollArea->viewport()->size();
    const TerminalEmulator* emulator = grid->emulator();
    const int cellHeight = std::max(int(grid->cellHeight()), 1);
    const qint64 extraLines = emulator ? std::max(grid->documentLineCount() - emulator->rows(), 0) : 0;
    const qint64 height = std::max<qint64>(std::max<qint64>(content.height() + extraLines * cellHeight,
                                               qint64(std::ceil(grid->documentHeight()))),
        content.height());
    const QSize target(std::max(content.width(), 0), int(std::clamp<qint64>(height, 0, QWIDGETSIZE_MAX)));
    if (grid->size() != target)
        grid->resize(target);
    QScrollBar* bar = scrollArea->verticalScrollBar();
    bar->setSingleStep(cellHeight);
    bar->setPageStep((emulator ? emulator->rows() : std::max(content.height() / cellHeight, 1)) * cellHeight);
}

void TerminalViewController::scrollToBottom()
{
    QScrollBar* bar = scrollArea->verticalScrollBar();
    const int bottom = std::max(grid->height() - scrollArea->viewport()->height(), 0);
    scrollingProgrammatically = true;
    // The scroll area updates its range on the grid's resize event, which a
    // hidden grid only gets later.
    if (bar->maximum() != bottom)
        bar->setRange(0, bottom);
    bar->setValue(bottom);
    scrollingProgrammatically = false;
}

void TerminalViewController::scrollPositionChanged()
{
    if (scrollingProgrammatically || !grid || !scrollArea)
        return;
    // Dragging the slider or its arrows stops on whole rows.
    QScrollBar* bar = scrollArea->verticalScrollBar();
    const int cellHeight = std::max(int(grid->cellHeight()), 1);
    if (const int value = bar->value(); value % cellHeight != 0 && value != bar->maximum()) {
        const int snapped = std::clamp(
            int(std::lround(double(value) / cellHeight)) * cellHeight, bar->minimum(), bar->maximum());
        scrollingProgrammatically = true;
        bar->setValue(snapped);
        scrollingProgrammatically = false;
    }
    // Scrolled up by more than half a line: stop following the output.
    const qreal visibleBottom = scrollArea->verticalScrollBar()->value() + scrollArea->viewport()->height();
    followOutput = visibleBottom >= grid->height() - 0.5 * grid->cellHeight();
}

void TerminalViewController::applySessionBackground()
{
    const PreferencesStore& store = PreferencesStore::shared();
    QColor color = store.theme.terminalBackground;
    if (const TerminalSession* session = activeSession(); session && !session->backgroundSwatch.isEmpty()) {
        if (const auto swatch = store.colorSwatch(session->backgroundSwatch))
            color = *swatch;
    }
    setBackground(rootView, color);
    if (scrollArea) {
        setBackground(scrollArea->viewport(), color);
        setThemedScrollBarColors(scrollArea->verticalScrollBar(), color, store.theme.terminalForeground);
    }
    if (grid) {
        grid->setDefaultBackground(color);
        grid->update();
    }
}

int TerminalViewController::frameIntervalMilliseconds() const
{
    // The screen of the window once it has one; a widget never shown may
    // name a screen that is gone.
    const QWindow* window = grid ? grid->window()->windowHandle() : nullptr;
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    const qreal rate = screen ? screen->refreshRate() : 0;
    return rate >= 20 && rate <= 1000 ? std::max(int(std::lround(1000 / rate)), 1) : 16;
}

void TerminalViewController::setFrameClock(std::unique_ptr<TerminalFrameClock> clock)
{
    frameClock = std::move(clock);
    lastFrameTime.reset();
    unansweredInputTime.reset();
    if (std::exchange(displayDueTime, std::nullopt))
        scheduleDisplay();
}

bool TerminalViewController::answersInput(qint64 now) const
{
    return unansweredInputTime && now - *unansweredInputTime <= kAnswerWindowMilliseconds;
}

void TerminalViewController::scheduleDisplay()
{
    // The rest of the output at hand is read first. A frame drawn less than
    // a frame ago makes this one wait for the next, so streaming output
    // costs one paint per frame; a lone change is drawn right away, and so
    // is the first frame of output that answers a key just typed (its echo,
    // a prompt, a program's redraw), however recent the last frame. Only
    // the first: a command that streams after Return is paced from its
    // second frame on.
    const qint64 now = frameClock->now();
    qint64 due = now;
    if (lastFrameTime && !answersInput(now))
        due = std::max(now, *lastFrameTime + frameInterval);
    if (displayDueTime && *displayDueTime <= due)
        return;
    displayDueTime = due;
    frameClock->callAfter(int(due - now), [this] {
        if (displayDueTime)
            performScheduledDisplay();
    });
}

void TerminalViewController::outputDrained()
{
    if (displayDueTime && *displayDueTime <= frameClock->now())
        performScheduledDisplay();
}

void TerminalViewController::performScheduledDisplay()
{
    displayDueTime.reset();
    if (!grid || !scrollArea)
        return;
    const qint64 now = frameClock->now();
    const bool answer = answersInput(now);
    unansweredInputTime.reset();
    lastFrameTime = now;
    frameInterval = frameIntervalMilliseconds();
    sizeGridView();
    if (followOutput)
        scrollToBottom();
    grid->updateChangedLines();
    // An answer to a key is painted and put on the screen now, not after
    // another turn of the event loop.
    if (answer) {
        QCoreApplication::sendPostedEvents(grid->window(), QEvent::UpdateRequest);
        grid->settleFlushedFrame();
    }
}

void TerminalViewController::sessionDidUpdate(const TerminalSession* session)
{
    if (session != activeSession() || !grid)
        return;
    grid->adjustSelectionForDroppedScrollback();
    scheduleDisplay();
}

void TerminalViewController::scheduleProjectAutoSave()
{
    if (delegate)
        delegate->scheduleProjectAutoSave();
}

void TerminalViewController::applySettings(const PreferencesStore& store)
{
    const int limit = int(std::clamp<qint64>(store.terminalHistoryLines, 0, std::numeric_limits<int>::max()));
    for (const auto& session : std::as_const(sessionList))
        session->emulator.setScrollbackLimit(limit);
    if (!rootView)
        return;
    setBackground(rootView, store.theme.terminalBackground);
    setBackground(scrollArea->viewport(), store.theme.terminalBackground);
    setBackground(tabBarView, store.theme.panelBackground);
    const QFont font = store.terminalFont();
    if (font != grid->terminalFont()) {
        grid->setTerminalFont(font);
        resizeSessionsToFit();
    }
    applyGridAppearance(store);
    applySessionBackground();
    grid->update();
    rebuildTabBar();
}
