// The project tree's clicks, context menu and file operations. Failures of
// the file operations sound the system beep; there are no error dialogs.
#include "project/ProjectTreeModel.h"
#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewController.h"
#include "project/ProjectTreeViewControllerDelegate.h"
#include "text/NativeFileNames.h"
#include "text/StandardizedPaths.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The folder holding the item, from its standardized path; for a folder it is the folder's parent,
// not the folder itself.
QUrl folderOf(const QUrl& url)
{
    return QUrl::fromLocalFile(QFileInfo(standardizedFilePath(url)).path());
}

// Joins with exactly one slash: "/a/b" or "/a/b/" with "c.txt" both give "/a/b/c.txt". The name is
// not checked here; promptForName already refuses names holding "/".
QUrl childURL(const QUrl& folderURL, const QString& name)
{
    QString folder = folderURL.toLocalFile();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return QUrl::fromLocalFile(folder + name);
}

// lstat, so a dangling symbolic link still counts as taken; the native bytes let names that are
// not UTF-8 be checked too.
bool existsAt(const QString& path)
{
    struct stat info;
    return ::lstat(nativeFileName(path).constData(), &info) == 0;
}

// The freedesktop home trash, for a path Qt cannot name (bytes that are not
// UTF-8): the item moves into "files" under a free
// name, with its original path and the date in "info". Only within one file
// system; false when the item could not be moved.
bool moveToHomeTrash(const QString& path, const QString& dataFolder)
{
    // The mkdir results are ignored: existing folders are fine, and a folder that could not be
    // made shows up as a failed open below. The data folder itself must exist already, which
    // trashItem ensures.
    const QByteArray trash = nativeFileName(dataFolder) + "/Trash";
    ::mkdir(trash.constData(), 0700);
    ::mkdir((trash + "/files").constData(), 0700);
    ::mkdir((trash + "/info").constData(), 0700);
    const QByteArray source = nativeFileName(QDir::cleanPath(path));
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
    // The trash entry records the original path, percent-encoded except for its slashes, and the
    // local deletion time.
    const QByteArray info = "[Trash Info]\nPath=" + source.toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
    // Candidate names are "x", then "x.1" up to "x.999". O_EXCL claims an info file name
    // atomically, so EEXIST means that name is taken and the next one is tried; any other error
    // ends the move.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QByteArray trashedName = attempt == 0 ? name : name + '.' + QByteArray::number(attempt);
        const QByteArray infoPath = trash + "/info/" + trashedName + ".trashinfo";
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        ::close(fd);
        // A short write counts as a failure. rename fails across file systems, and on any failure
        // the claimed info file is removed so that no entry points at a missing item.
        if (written && ::rename(source.constData(), (trash + "/files/" + trashedName).constData()) == 0)
            return true;
        ::unlink(infoPath.constData());
        return false;
    }
    // All 1000 names were taken.
    return false;
}

} // namespace

// The position is in viewport coordinates; a click below the last row gives an empty menu, which
// is not shown.
void ProjectTreeViewController::showContextMenu(const QPoint& position)
{
    QMenu menu;
    buildContextMenu(menu, m_outlineView->indexAt(position));
    if (!menu.isEmpty())
        menu.exec(m_outlineView->viewport()->mapToGlobal(position));
}

void ProjectTreeViewController::buildContextMenu(QMenu& menu, const QModelIndex& clicked)
{
    menu.clear();
    const FileNode* clickedNode = nodeForIndex(clicked);
    if (!clickedNode)
        return;
    // The actions hold their subject, not the row: a refresh may replace the
    // node while the menu is open.
    std::shared_ptr<FileNode> node;
    // Finds the shared pointer that owns the clicked row's node, through its parent's listing or
    // among the roots, so the actions can keep the node alive.
    if (clickedNode->parent()) {
        node = clickedNode->parent()->children().value()[size_t(clickedNode->indexInParent())];
    } else {
        for (const auto& root : m_roots) {
            if (root.get() == clickedNode)
                node = root;
        }
    }
    if (!node)
        return;
    const QUrl url = node->url();
    const bool isFolder = node->isDirectory();
    // The actions run later from the menu's event loop; if the controller is gone by then they do
    // nothing.
    QPointer<ProjectTreeViewController> self(this);
    auto add = [&](const QString& title, auto action) {
        menu.addAction(title, this, [self, action] {
            if (self)
                action(*self);
        });
    };

    // On a file row the new file goes into the file's folder; newFileInClickedNode decides this.
    add(QStringLiteral("New File..."),
        [node](ProjectTreeViewController& tree) { tree.newFileInClickedNode(node); });
    if (isFolder)
        add(QStringLiteral("New Folder..."),
            [url](ProjectTreeViewController& tree) { tree.newFolderInDirectory(url); });
    menu.addSeparator();
    if (isFolder) {
        add(QStringLiteral("Find/Replace"),
            [url](ProjectTreeViewController& tree) { tree.findInClickedDirectory(url); });
    } else {
        add(QStringLiteral("Rename File..."),
            [url](ProjectTreeViewController& tree) { tree.renameItem(url); });
        add(QStringLiteral("Delete File"), [url](ProjectTreeViewController& tree) { tree.trashItem(url); });
        menu.addSeparator();
    }
    add(QStringLiteral("Copy Path"), [url](ProjectTreeViewController& tree) { tree.copyPath(url); });
    add(QStringLiteral("Show in File Manager"),
        [url](ProjectTreeViewController& tree) { tree.showInFileManager(url); });
    // If the node is no longer a root when the action runs, removeRoot does nothing.
    if (isRoot(node.get())) {
        add(QStringLiteral("Remove from Project"),
            [node](ProjectTreeViewController& tree) { tree.removeRoot(node.get()); });
    }
}

void ProjectTreeViewController::openClickedFile(const QModelIndex& clicked)
{
    const FileNode* node = nodeForIndex(clicked);
    if (node && !node->isDirectory() && m_delegate)
        m_delegate->openFile(node->url());
}

bool ProjectTreeViewController::handleKeyCommand(const QKeyEvent& event)
{
    // Only unmodified keys are handled; keypad Enter carries KeypadModifier and still counts.
    // Returning false leaves the key to the view.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const QModelIndex current = m_outlineView->currentIndex();
    const FileNode* node = nodeForIndex(current);
    if (!node)
        return false;
    const QUrl url = node->url();
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (node->isDirectory())
            m_outlineView->setExpanded(current, !m_outlineView->isExpanded(current));
        else
            openClickedFile(current);
        // True means the key was consumed, even when it only beeped.
        return true;
    case Qt::Key_F2:
        // Folders are not renamed or trashed from the tree.
        if (node->isDirectory())
            beep();
        else
            renameItem(url);
        return true;
    case Qt::Key_Delete:
        if (node->isDirectory())
            beep();
        else
            trashItem(url);
        return true;
    default:
        return false;
    }
}

// A modal dialog over the sidebar's window with the default text selected and the confirm button
// as the default, so Return confirms. Tests can override it to skip the dialog.
std::optional<QString> ProjectTreeViewController::promptForName(
    const QString& message, const QString& defaultText, const QString& confirmTitle)
{
    QDialog dialog(m_view ? m_view->window() : nullptr);
    dialog.setWindowTitle(message);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(message, &dialog));
    auto* field = new QLineEdit(defaultText, &dialog);
    field->setMinimumWidth(260);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* confirm = buttons->addButton(confirmTitle, QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    confirm->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    field->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString name = field->text().trimmed();
    if (name.isEmpty() || name.contains(u'/'))
        return std::nullopt;
    return name;
}

void ProjectTreeViewController::beep()
{
    QApplication::beep();
}

// The name is asked for first; a missing node then cancels without a further prompt.
void ProjectTreeViewController::newFileInClickedNode(const std::shared_ptr<FileNode>& node)
{
    const std::optional<QString> name
        = promptForName(QStringLiteral("New File"), QStringLiteral("untitled"), QStringLiteral("Create"));
    if (!name || !node)
        return;
    const QUrl folder = node->isDirectory() ? node->url() : folderOf(node->url());
    const QUrl newURL = childURL(folder, *name);
    const QString newPath = standardizedFilePath(newURL);
    const auto rootPosition = std::find(m_roots.cbegin(), m_roots.cend(), node);
    const bool isFileRoot = rootPosition != m_roots.cend() && !node->isDirectory();
    const int rootIndex = int(rootPosition - m_roots.cbegin());
    // Checked before the delegate creates the file, so that a file already there is not added
    // again as a root.
    const bool existedBefore = existsAt(newPath);

    if (m_delegate)
        m_delegate->createFile(newURL);

    // A file root has no folder row for the new file to appear under: the
    // new file becomes the next root.
    if (!isFileRoot || existedBefore || !existsAt(newPath))
        return;
    // The new file goes right after the file root it was created from; for example, from the root
    // at index 2 it becomes index 3, and its row is then selected and scrolled to.
    addRootFolders({newURL}, rootIndex + 1);
    for (size_t i = 0; i < m_roots.size(); ++i) {
        if (m_roots[i]->standardizedPath() == newPath) {
            selectRow(m_model->index(int(i), 0), true);
            break;
        }
    }
}

void ProjectTreeViewController::newFolderInDirectory(const QUrl& folderURL)
{
    const std::optional<QString> name = promptForName(
        QStringLiteral("New Folder"), QStringLiteral("untitled folder"), QStringLiteral("Create"));
    if (!name)
        return;
    // Fails, and beeps, when the name exists already; the mode is further limited by the umask.
    if (::mkdir(nativeFileName(childURL(folderURL, *name).toLocalFile()).constData(), 0777) != 0) {
        beep();
        return;
    }
    refresh();
}

void ProjectTreeViewController::renameItem(const QUrl& url)
{
    // The prompt shows bytes that are not UTF-8 as replacement characters;
    // an unchanged name renames nothing.
    const QString oldName = displayFileName(QFileInfo(standardizedFilePath(url)).fileName());
    const std::optional<QString> name
        = promptForName(QStringLiteral("Rename File"), oldName, QStringLiteral("Rename"));
    // The comparison uses the displayed name, so confirming the prompt unchanged never renames.
    if (!name || *name == oldName)
        return;
    const QUrl newURL = childURL(folderOf(url), *name);
    // rename(2) would replace an existing target: it is refused first.
    if (existsAt(newURL.toLocalFile())
        || ::rename(nativeFileName(url.toLocalFile()).constData(),
               nativeFileName(newURL.toLocalFile()).constData())
            != 0) {
        beep();
        return;
    }
    // A renamed root is replaced before the delegate hears of it and before the refresh re-reads
    // the tree.
    replaceRenamedRoot(url, newURL);
    // Tabs follow the new name before the refresh has the editors look for
    // their files: the old name is gone, and must not read as a lost file.
    if (m_delegate)
        m_delegate->projectTreeDidRenameItem(url, newURL);
    refresh();
}

// Only the first root with the old path is replaced, by a fresh node for the new URL; the watcher
// restarts so that it follows the new path, and the reload keeps expansion, selection and
// scrolling.
void ProjectTreeViewController::replaceRenamedRoot(const QUrl& oldURL, const QUrl& newURL)
{
    const QString oldPath = standardizedFilePath(oldURL);
    for (auto& root : m_roots) {
        if (root->standardizedPath() != oldPath)
            continue;
        reloadKeepingState([&] {
            root = std::make_shared<FileNode>(newURL);
            restartFileSystemWatcher();
        });
        return;
    }
}

// Paths with bytes that are not UTF-8 use the hand-written home trash; others go through
// QFile::moveToTrash. On any failure only the beep happens; roots, delegate and tree stay as they
// were.
void ProjectTreeViewController::trashItem(const QUrl& url)
{
    // Without the data folder Qt would move the file into the current
    // folder and report success.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path = url.toLocalFile();
    if (dataFolder.isEmpty() || !QDir().mkpath(dataFolder)
        || !(hasNonUtf8Bytes(path) ? moveToHomeTrash(path, dataFolder) : QFile::moveToTrash(path))) {
        beep();
        return;
    }
    // Roots that were the trashed item go first, then the delegate hears of the deletion, then the
    // tree is re-read.
    removeTrashedRoots(url);
    if (m_delegate)
        m_delegate->projectTreeDidDeleteItem(url);
    refresh();
}

// Only roots whose path equals the trashed one are dropped; an item inside a root is left to the
// refresh.
void ProjectTreeViewController::removeTrashedRoots(const QUrl& url)
{
    const QString path = standardizedFilePath(url);
    const bool isRootPath = std::any_of(
        m_roots.cbegin(), m_roots.cend(), [&](const auto& root) { return root->standardizedPath() == path; });
    if (!isRootPath)
        return;
    reloadKeepingState([&] {
        std::erase_if(m_roots, [&](const auto& root) { return root->standardizedPath() == path; });
        restartFileSystemWatcher();
    });
}

void ProjectTreeViewController::findInClickedDirectory(const QUrl& folderURL)
{
    if (m_delegate)
        m_delegate->findInFolder(folderURL);
}

// The text uses the display form of the path, with bytes that are not UTF-8 as replacement
// characters.
void ProjectTreeViewController::copyPath(const QUrl& url)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(displayFileName(standardizedFilePath(url)));
}

void ProjectTreeViewController::showInFileManager(const QUrl& url)
{
    const QUrl folder = folderOf(url);
    // FileManager1 ShowItems takes a list of item URIs and a startup id, left empty here.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // Built from the bytes, so that a name that is not UTF-8 still names the
    // item.
    const QString itemURL = QStringLiteral("file://")
        + QString::fromLatin1(nativeFileName(standardizedFilePath(url)).toPercentEncoding("/"));
    call << QStringList {itemURL} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, or when the call fails, the item's folder is opened instead, without
    // the item selected.
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    // The watcher belongs to the controller and deletes itself after the reply; the folder is
    // captured by value for the fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [folder](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            QDesktopServices::openUrl(folder);
        finished->deleteLater();
    });
}

// A node that is not a current root, such as one captured by an old menu, is ignored. Roots are
// matched by pointer, and the delegate hears of the change only after the reload.
void ProjectTreeViewController::removeRoot(const FileNode* node)
{
    if (!isRoot(node))
        return;
    reloadKeepingState([&] {
        std::erase_if(m_roots, [node](const auto& root) { return root.get() == node; });
        restartFileSystemWatcher();
    });
    tellRootsChanged();
}
