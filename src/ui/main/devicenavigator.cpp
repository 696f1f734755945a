#include "ui/main/devicenavigator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QAction>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include "engine/netuser.h"
#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "ui/kit/quiwidget.h"
#include "ui/kit/xstatuswidget.h"
#include "ui/main/devcapturedlg.h"
#include "ui/main/errcheck.h"
#include "ui/main/zortanavi.h"
#include "utils/errcode.h"
#include "utils/utils.h"

namespace {
// Runs fn on a thread of its own while the window keeps answering: a large or
// hostile project file takes seconds to read. busy is shown when fn takes more
// than a moment.
void runOffGuiThread(const std::function<void()>& fn, QWidget* busy)
{
    QEventLoop loop;
    QTimer::singleShot(300, busy, &QWidget::show);
    std::unique_ptr<QThread> worker(QThread::create(fn));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    // Paints and timers go on; clicks and keys wait until fn is done, so that
    // nothing starts, deletes or imports again meanwhile.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
}

// The stable default folder: "dravik-zorta/data" in the user's data folder.
QString stableFolder(const QString& base)
{
    return base + "/dravik-zorta/data";
}

// Makes the folder, each folder missing on the way its owner's only (0700) whatever
// the umask: QDir::mkpath leaves 0777 under umask 000, and another user could rename
// a port's folder there or plant project files. The last `own` folders of the path,
// the program's own, are held to that also when they exist: a link or a folder of
// another user's there is refused (why says so), and one an older run left open is
// closed. The folders above are the operator's and are only passed through.
bool makeOwnFolder(const QString& folder, int own, QString& why)
{
    const QString path = QDir::cleanPath(folder);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString shown = path.startsWith('/') ? QString() : QStringLiteral(".");
    int fd = ::open(path.startsWith('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < parts.size(); ++i) {
        const std::string name = QFile::encodeName(parts[i]).toStdString();
        shown += "/" + parts[i];
        struct stat st;
        int next = -1;
        if (i >= parts.size() - own || ::fstatat(fd, name.c_str(), &st, 0) != 0) {
            utils::OwnDir dir;
            std::string reason;
            if (!dir.open(fd, name, 0700, QFile::encodeName(shown).toStdString(), reason)) {
                ::close(fd);
                why = QString::fromStdString(reason);
                return false;
            }
            next = ::dup(dir.fd());
        } else {
            next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    if (fd < 0) {
        why = shown + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::close(fd);
    return true;
}
}  // namespace

DeviceNavigator::DeviceNavigator(QTreeView* view, ZortaNavi* model, QStackedWidget* stack,
                                 QAction* start, QAction* stop, QWidget* dialogParent)
    : QObject(view), m_view(view), m_model(model), m_stack(stack), m_start(start), m_stop(stop),
      m_runPoll(new QTimer(this)), m_parent(dialogParent)
{
    askImportFiles = [this](const QString& folder) {
        return QFileDialog::getOpenFileNames(m_parent, tr("选择导入文件"), folder, "*.ini");
    };
    askExportFolder = [this](const QString& folder) {
        return QFileDialog::getExistingDirectory(m_parent, tr("选择导出目录"), folder);
    };
    askHost = [](tHostSet&) { return false; };
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QTreeView::clicked, this, &DeviceNavigator::follow);
    connect(m_view, &QTreeView::customContextMenuRequested, this, &DeviceNavigator::onContextMenu);
    // Keys and right-clicks move the current node too: the page follows it, so
    // Start and Stop act on the port that is shown.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &DeviceNavigator::follow);
    m_start->setEnabled(false);
    m_stop->setEnabled(false);
    m_runPoll->setInterval(1000);
    connect(m_runPoll, &QTimer::timeout, this, &DeviceNavigator::refreshRunState);
    // The device list starts and stops rows itself.
    for (int i = 0; i < m_stack->count(); ++i)
        if (DevCaptureDlg* p = page(i))
            connect(p, &DevCaptureDlg::statusChanged, this, &DeviceNavigator::refreshRunState);
}

QString DeviceNavigator::defaultFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = stableFolder(base);
    if (QFileInfo::exists(folder)) return folder;
    // Earlier versions kept their projects under the application's name, which
    // carries the version.
    QFileInfo newest;
    for (const QFileInfo& dir : QDir(base).entryInfoList({"DravikZorta v*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QFileInfo data(dir.filePath() + "/data");
        if (data.isDir() && !data.isSymLink() && (!newest.exists() || data.lastModified() > newest.lastModified()))
            newest = data;
    }
    if (!newest.exists()) return folder;
    const QString old = newest.filePath();
    QString why;
    if (!makeOwnFolder(base + "/dravik-zorta", 1, why) || !QDir().rename(old, folder)) return old;
    QFile::link(folder, old);
    return folder;
}

DevCaptureDlg* DeviceNavigator::page(int index) const
{
    return qobject_cast<DevCaptureDlg*>(m_stack->widget(index));
}

ZortaNode* DeviceNavigator::currentNode() const
{
    return ZortaNavi::nodeAt(m_view->currentIndex());
}

void DeviceNavigator::follow(const QModelIndex& index)
{
    // A click on a node that became current by the same press shows it once.
    if (index.isValid() && QPersistentModelIndex(index) != m_shown) onHostActive(index);
}

void DeviceNavigator::setRunState(const std::shared_ptr<NetUser>& user)
{
    const bool running = user && user->IsStart();
    m_start->setEnabled(user && !running);
    m_stop->setEnabled(running);
    if (running && !m_runPoll->isActive())
        m_runPoll->start();
    else if (!running)
        m_runPoll->stop();
}

void DeviceNavigator::refreshRunState()
{
    ZortaNode* node = currentNode();
    setRunState(node ? node->NUser() : nullptr);
}

void DeviceNavigator::initData(XStatusWidget* status)
{
    onUpdate();
    for (int h = 0; h < m_model->rowCount(); ++h) {
        const QModelIndex board = m_model->index(0, 0, m_model->index(h, 0));
        if (m_model->rowCount(board) == 0) continue;
        const QModelIndex port = m_model->index(0, 0, board);
        m_view->setCurrentIndex(port);
        if (QPersistentModelIndex(port) != m_shown) onHostActive(port);
        if (status) status->showMessage(ZortaNavi::nodeAt(port)->label(0));
        break;
    }
    // Only the operator's choice enables Start and Stop, not the page shown at
    // start-up; a click on that port is such a choice.
    m_shown = QPersistentModelIndex();
    m_start->setEnabled(false);
    m_stop->setEnabled(false);
}

void DeviceNavigator::onUpdate()
{
    ErrCheck scope(tr("更新设备"));
    // Ports keep their packers across a re-read: running devices go on running.
    struct {
        int level = -1;
        int fc = -1;
        QString label;
        std::shared_ptr<NetUser> user;
    } was;
    if (ZortaNode* node = currentNode()) {
        was.level = node->level;
        was.fc = node->fcIndex();
        was.label = node->label(0);
        was.user = node->NUser();
    }
    m_shown = QPersistentModelIndex();
    m_model->rebuild();
    m_view->expandToDepth(1);
    // The node chosen before is chosen again where it still exists, so Start and
    // Stop act on the port shown and read its run state anew.
    const QModelIndex again = findNode([&](ZortaNode* n) {
        return n->level == was.level && n->fcIndex() == was.fc && n->NUser() == was.user &&
               n->label(0) == was.label;
    });
    if (again.isValid()) {
        m_view->scrollTo(again);
        m_view->setCurrentIndex(again);
    } else {
        setRunState(nullptr);
    }
}

QModelIndex DeviceNavigator::findNode(const std::function<bool(ZortaNode*)>& match) const
{
    std::vector<QModelIndex> open{QModelIndex()};
    while (!open.empty()) {
        const QModelIndex parent = open.back();
        open.pop_back();
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex i = m_model->index(r, 0, parent);
            if (ZortaNode* n = ZortaNavi::nodeAt(i); n && match(n)) return i;
            open.push_back(i);
        }
    }
    return QModelIndex();
}

void DeviceNavigator::onHostActive(const QModelIndex& index)
{
    ZortaNode* node = ZortaNavi::nodeAt(index);
    if (!index.isValid() || !node) return;
    m_shown = index;
    std::shared_ptr<NetUser> user = node->NUser();
    const int wanted = node->level < 3 ? node->level : (node->level == 3 ? DevicePage + node->fcIndex() : -1);
    if (wanted >= 0 && wanted < m_stack->count()) m_stack->setCurrentIndex(wanted);
    {
        ErrCheck scope(node->label(0));
        if (DevCaptureDlg* p = page(m_stack->currentIndex())) {
            p->setUser(user);
            p->showUser();
        }
    }
    setRunState(user);
}

QMenu* DeviceNavigator::hostMenu(const QPoint& pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    ZortaNode* node = ZortaNavi::nodeAt(index);
    if (node && node->level > 0) return nullptr;
    m_menuIndex = index;
    auto* menu = new QMenu(m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("刷新"), this, &DeviceNavigator::onUpdate);
    menu->addAction(tr("添加主机"), this, &DeviceNavigator::onAddHost);
    menu->addAction(tr("删除主机"), this, &DeviceNavigator::onDelHost)->setEnabled(node != nullptr);
    return menu;
}

void DeviceNavigator::onContextMenu(const QPoint& pos)
{
    ErrCheck scope(tr("修改主机"));
    if (QMenu* menu = hostMenu(pos)) menu->popup(QCursor::pos());
}

void DeviceNavigator::onAddHost()
{
    ErrCheck scope(tr("添加主机"));
    tHostSet host;
    if (!askHost || !askHost(host)) return;
    m_model->addHost(host);
    m_view->expandToDepth(1);
}

void DeviceNavigator::onDelHost()
{
    ErrCheck scope(tr("删除主机"));
    // The host right-clicked, else the current node.
    QModelIndex index = m_menuIndex.isValid() ? QModelIndex(m_menuIndex) : m_view->currentIndex();
    m_menuIndex = QPersistentModelIndex();
    ZortaNode* node = ZortaNavi::nodeAt(index);
    if (!node || node->level != 0) return;
    m_model->removeItem(index);
    m_view->expandToDepth(1);
}

QModelIndex DeviceNavigator::resultsIndex(const QModelIndex& index) const
{
    ZortaNode* node = ZortaNavi::nodeAt(index);
    if (!node || !node->NUser()) return QModelIndex();
    if (node->level == 2) return m_model->index(1, 0, index);
    if (node->level == 3) return index.sibling(1, 0);
    return QModelIndex();
}

void DeviceNavigator::onStart()
{
    ErrCheck scope(tr("启动仿真器"));
    const QModelIndex results = resultsIndex(m_view->currentIndex());
    if (!results.isValid()) return;
    std::shared_ptr<NetUser> user = ZortaNavi::nodeAt(results)->NUser();
    m_view->setCurrentIndex(results);
    if (QPersistentModelIndex(results) != m_shown) onHostActive(results);
    std::string why;
    const bool ok = user->Start(-1, &why);
    if (DevCaptureDlg* p = page(m_stack->currentIndex())) {
        p->setUser(user);
        p->showUser();
    }
    setRunState(user);
    if (!ok) QUIWidget::showMessageBoxError(tr("启动失败: %1").arg(QString::fromStdString(why)));
}

void DeviceNavigator::onStop()
{
    ErrCheck scope(tr("停止仿真器"));
    ZortaNode* node = currentNode();
    if (!node || node->level < 2 || !node->NUser()) return;
    node->NUser()->Stop(-1);
    setRunState(node->NUser());
}

void DeviceNavigator::onUsrChanged(int)
{
    ZortaNode* node = currentNode();
    if (!node || !node->NUser()) return;
    ErrCheck scope(QString::fromStdString(node->NUser()->currentName()));
    setRunState(node->NUser());
}

void DeviceNavigator::onNew()
{
    ErrCheck scope(tr("导入配置"));
    const QStringList files = askImportFiles(m_lastFolder.isEmpty() ? defaultFolder() : m_lastFolder);
    if (files.isEmpty()) return;
    ZortaNode* node = currentNode();
    if (!node || !node->NUser()) {
        QUIWidget::showMessageBoxError(tr("没有选择端口!"));
        return;
    }
    QProgressDialog progress(m_parent);
    progress.setWindowTitle(tr("导入配置"));
    progress.setCancelButton(nullptr);
    progress.setRange(0, 0);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    const std::shared_ptr<NetUser> user = node->NUser();
    int count = 0;
    int at = 0;
    for (const QString& file : files) {
        progress.setLabelText(tr("正在导入第%1个配置(共%2个): %3").arg(++at).arg(files.size()).arg(QFileInfo(file).fileName()));
        std::string why;
        std::string note;
        bool ok = false;
        const std::string path = QFile::encodeName(file).toStdString();
        runOffGuiThread([&] { ok = user->Import(path, &why, &note); }, &progress);
        if (ok) {
            ++count;
            // Taken, but not all of it: a key the file gives more than once.
            if (!note.empty()) ErrCheck::report(3, "导入配置", (file + ": ").toStdString() + note);
            continue;
        }
        // Every file that failed, with its own reason, in the log dock.
        ErrCheck::report(3, "导入配置", (file + ": ").toStdString() + why);
    }
    progress.hide();
    if (count > 0) {
        QUIWidget::showMessageBoxInfo(tr("成功导入%1个配置！").arg(count));
        onHostActive(m_view->currentIndex());
    } else {
        QUIWidget::showMessageBoxInfo(tr("没有可导入配置!"));
    }
    // The scope ends with this in the status bar, not what an earlier export left there.
    ErrCode::setErr(1, tr("导入配置").toStdString(),
                    (count > 0 ? tr("成功导入%1个配置！").arg(count) : tr("没有可导入配置!")).toStdString());
}

void DeviceNavigator::exportTo(const QString& folder)
{
    // The default folder and the one above it are the program's; a chosen one is the
    // operator's, and only what is missing of it is made.
    const bool stable =
        folder == stableFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString why;
    if (!makeOwnFolder(folder, stable ? 2 : 0, why)) {
        QUIWidget::showMessageBoxError(tr("无法创建导出目录,%1: %2").arg(folder, why));
        return;
    }
    const std::string base = QFile::encodeName(folder).toStdString();
    int count = 0;
    for (TreeNode* n : m_model->getNodeByLevel(2)) {
        std::shared_ptr<NetUser> user = static_cast<ZortaNode*>(n)->NUser();
        if (!user || user->isEmpty()) continue;
        std::string why;
        if (!user->Export(base, &why)) {
            QUIWidget::showMessageBoxError(QString::fromStdString(why));
            return;
        }
        ++count;
    }
    if (count > 0)
        QUIWidget::showMessageBoxInfo(tr("成功导出%1个端口的配置！保存在%2").arg(count).arg(folder));
    else
        QUIWidget::showMessageBoxInfo(tr("没有可导出配置!"));
}

void DeviceNavigator::onSave()
{
    ErrCheck scope(tr("导出配置"));
    exportTo(m_lastFolder.isEmpty() ? defaultFolder() : m_lastFolder);
}

void DeviceNavigator::onDirect()
{
    ErrCheck scope(tr("导出配置"));
    m_lastFolder = askExportFolder(m_lastFolder.isEmpty() ? defaultFolder() : m_lastFolder);
    if (!m_lastFolder.isEmpty()) exportTo(m_lastFolder);
}
