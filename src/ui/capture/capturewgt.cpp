#include "ui/capture/capturewgt.h"

#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

#include "engine/netuser.h"
#include "ui/capture/filterlistmodel.h"
#include "ui/capture/tsharkproc.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/quiwidget.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/mainwindow.h"
#include "utils/utils.h"

namespace {

const char kNoTshark[] = "未找到wireshark，您设置的路径可能不正确！";

// Replaces target with a copy of source: the copy is written beside it under an
// exclusive name first, so a failed copy leaves an existing target as it was and a link
// planted at either name is replaced, never written through. A capture holds what was
// on the wire (a PAP password): the copy is its owner's only.
bool replaceWithCopy(const QString& source, const QString& target)
{
    std::string error;
    if (source.isEmpty() ||
        !utils::copyFile(QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(), 0600,
                         error)) {
        qCWarning(lcCapture).noquote() << QString::fromStdString(error);
        return false;
    }
    return true;
}

// Qt's completer closes its word list on a press outside it and swallows that press:
// the operator had to click 开始 twice. This sees the press first, closes the list and
// hands the press to the widget under the pointer, whose release then follows.
class ClickThrough : public QObject {
public:
    explicit ClickThrough(QWidget* popup) : QObject(popup)
    {
        // Qt's own replay (where the platform grabs for popups) would press twice.
        popup->setAttribute(Qt::WA_NoMouseReplay);
        popup->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto* popup = static_cast<QWidget*>(watched);
        const auto* press = static_cast<QMouseEvent*>(event);
        if (!popup->isVisible() || popup->rect().contains(popup->mapFromGlobal(press->globalPos())))
            return false;
        popup->hide();
        QWidget* target = QApplication::widgetAt(press->globalPos());
        QWindow* window = target ? target->window()->windowHandle() : nullptr;
        if (window == nullptr)
            return true;
        const QPointF local = window->mapFromGlobal(press->globalPos());
        QMouseEvent again(QEvent::MouseButtonPress, local, local, press->screenPos(), press->button(),
                          press->buttons(), press->modifiers());
        QCoreApplication::sendEvent(window, &again);
        return true;
    }
};

// A pcapng file starts with its section header block.
bool isPcapng(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x0a\x0d\x0d\x0a", 4);
}

}  // namespace

CaptureWgt::CaptureWgt(QWidget* parent) : DevCaptureDlg(tr("抓包分析"), parent)
{
    start_ = new QPushButton(tr("开始"), this);
    stop_ = new QPushButton(tr("停止"), this);
    clear_ = new QPushButton(tr("清空"), this);
    filter_ = new QPushButton(tr("过滤"), this);
    export_ = new QPushButton(tr("导出"), this);
    import_ = new QPushButton(tr("导入"), this);
    start_->setObjectName(QStringLiteral("startButton"));
    stop_->setObjectName(QStringLiteral("stopButton"));
    clear_->setObjectName(QStringLiteral("clearButton"));
    filter_->setObjectName(QStringLiteral("filterButton"));
    export_->setObjectName(QStringLiteral("exportButton"));
    import_->setObjectName(QStringLiteral("importButton"));
    stop_->setEnabled(false);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("filterEdit"));
    edit_->setPlaceholderText(tr("应用显示过滤器"));
    auto* completer = new QCompleter(FilterListModel::getModelList(), edit_);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    edit_->setCompleter(completer);
    new ClickThrough(completer->popup());

    table_ = new TableWidget(this);
    table_->setObjectName(QStringLiteral("packetTable"));
    // Long captures: row heights are never measured.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setVisible(false);
    table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    const int shares[] = {6, 10, 15, 15, 8, 6};
    for (int c = 0; c < 6; ++c)
        table_->setRatorForColumn(c, shares[c]);

    tree_.setHeaderTitle(tr("报文解析"));
    tree_.setColumnCount(1);

    auto* label = new QLabel(tr("过滤:"), this);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(5);
    bar->addWidget(start_, 1);
    bar->addWidget(stop_, 1);
    bar->addWidget(clear_, 1);
    bar->addWidget(label, 1, Qt::AlignRight);
    bar->addWidget(edit_, 5);
    bar->addWidget(filter_, 1, Qt::AlignLeft);
    bar->addWidget(import_, 1);
    bar->addWidget(export_, 1);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 5, 0, 0);
    box->addLayout(bar, 1);
    box->addWidget(table_, 29);

    folder_ = toolFolder();

    connect(start_, &QPushButton::clicked, this, &CaptureWgt::onStart);
    connect(stop_, &QPushButton::clicked, this, &CaptureWgt::onStop);
    connect(clear_, &QPushButton::clicked, this, &CaptureWgt::onClear);
    connect(filter_, &QPushButton::clicked, this, &CaptureWgt::onSetFilter);
    connect(edit_, &QLineEdit::returnPressed, this, &CaptureWgt::onFilter);
    connect(export_, &QPushButton::clicked, this, &CaptureWgt::onExport);
    connect(import_, &QPushButton::clicked, this, &CaptureWgt::onImport);
    connect(table_, &QAbstractItemView::clicked, this, &CaptureWgt::onTreeShow);
}

CaptureWgt::~CaptureWgt()
{
    table_->setModel(nullptr);
    files_.clear();
    captures_.clear();
}

QString CaptureWgt::toolFolder()
{
    return MainWindow::storedToolFolder();
}

QString CaptureWgt::portName() const
{
    return m_user ? QString::fromUtf8(m_user->PortSet().description) : QString();
}

TSharkProc* CaptureWgt::captureProcess(const QString& port) const
{
    auto it = captures_.find(port);
    return it == captures_.end() ? nullptr : it->second.get();
}

TSharkProc* CaptureWgt::fileProcess(const QString& port) const
{
    auto it = files_.find(port);
    return it == files_.end() ? nullptr : it->second.get();
}

std::unique_ptr<TSharkProc> CaptureWgt::makeProcess(int mode)
{
    auto proc = std::make_unique<TSharkProc>(mode, std::string(m_user->PortSet().adapter),
                                             portName().toStdString());
    connect(proc.get(), &TSharkProc::captFailed, this, &CaptureWgt::onFailed);
    return proc;
}

TSharkProc* CaptureWgt::getTshark(bool capture)
{
    const QString port = portName();
    auto& slot = captures_[port];
    if (!slot) {
        slot = makeProcess(0);
        connect(slot.get(), &TSharkProc::captChanged, this, &CaptureWgt::onStateChanged);
    }
    if (capture || slot->IsCapMode())
        return slot.get();
    return getTFilter();
}

TSharkProc* CaptureWgt::getTFilter()
{
    const QString port = portName();
    auto& slot = files_[port];
    if (!slot)
        slot = makeProcess(1);
    return slot.get();
}

void CaptureWgt::showTreeOf(const QModelIndex& index)
{
    tree_.clearData();
    if (m_user)
        getTshark(false)->ParseTree(index, &tree_);
    emit showTree(&tree_);
}

void CaptureWgt::clearTree()
{
    tree_.clearData();
    emit showTree(&tree_);
}

void CaptureWgt::changeShark(bool toFile)
{
    TSharkProc* capture = getTshark(true);
    if (toFile) {
        capture->Attach(true);
    } else {
        capture->Attach(false);
        if (TSharkProc* file = fileProcess(portName()))
            file->StopCapture();
    }
    table_->setModel(getTshark(false)->getModel());
    showTreeOf(table_->currentIndex());
}

QString CaptureWgt::program()
{
    folder_ = toolFolder();
    const QString path = QStringLiteral("%1/tshark").arg(folder_);
    const QFileInfo info(path);
    if (folder_.isEmpty() || !info.isFile() || !info.isExecutable()) {
        QUIWidget::showMessageBoxError(tr(kNoTshark));
        return QString();
    }
    // tshark runs as root: not one that another user could change, nor from a folder
    // they could change or put a dumpcap in.
    const QString refused = TSharkProc::programRefusal(path);
    if (!refused.isEmpty()) {
        qCWarning(lcCapture).noquote() << refused;
        QUIWidget::showMessageBoxError(refused);
        return QString();
    }
    return path;
}

void CaptureWgt::ParseFile(const QString& file)
{
    const QString tshark = program();
    if (tshark.isEmpty())
        return;
    getTFilter()->StartFilter(tshark, edit_->text(), file);
    // The rows it was shown for are gone.
    clearTree();
}

void CaptureWgt::onStart()
{
    if (!m_user)
        return;
    changeShark(false);
    TSharkProc* capture = getTshark(true);
    // A filter tshark would refuse is told before the last capture is given up.
    const QString refused = TSharkProc::captureFilterError(capture->interfaceName(), edit_->text());
    if (!refused.isEmpty()) {
        QUIWidget::showMessageBoxError(tr("无效的捕获过滤器：%1").arg(refused));
        return;
    }
    if (capture->HasCapture() &&
        QUIWidget::showMessageBoxQuestion(tr("您是否已保存已经捕获的报文？如果不保存数据将丢失!")) !=
            QUIMessageBox::ResultOk)
        return;
    const QString tshark = program();
    if (tshark.isEmpty())
        return;
    qCDebug(lcCapture).noquote() << tshark;
    // A refused capture store is shown to the operator by the run's failure signal.
    if (capture->StartCapture(tshark, edit_->text()) || !capture->HasCapture())
        clearTree();
}

void CaptureWgt::onStop()
{
    if (!m_user)
        return;
    // The window goes on while tshark prints what it still has; the buttons follow
    // when it has ended.
    stop_->setEnabled(false);
    getTshark(true)->RequestStop();
}

void CaptureWgt::onClear()
{
    if (!m_user)
        return;
    getTshark(true)->ClearAll();
    getTshark(false)->ClearAll();
    clearTree();
}

void CaptureWgt::onFilter()
{
    if (!m_user)
        return;
    if (edit_->text().isEmpty()) {
        changeShark(false);
        return;
    }
    changeShark(true);
    TSharkProc* capture = getTshark(true);
    const QString file = capture->getCurFile();
    ParseFile(file.isEmpty() ? capture->getModel()->getPcapFile() : file);
}

void CaptureWgt::onSetFilter()
{
    onFilter();
}

void CaptureWgt::onImport()
{
    const QString file = QFileDialog::getOpenFileName(nullptr, tr("导入报文"), QStringLiteral("./"),
                                                      tr("抓包文件 (*.pcap *.pcapng)"));
    if (file.isEmpty() || !m_user)
        return;
    changeShark(true);
    ParseFile(file);
}

void CaptureWgt::onExport()
{
    // The copy is named by what it holds: an imported pcapng file stays .pcapng.
    const QString source = m_user ? getTshark(false)->getCurFile() : QString();
    const QString extension = isPcapng(source) ? QStringLiteral(".pcapng") : QStringLiteral(".pcap");
    const QString chosen = QFileDialog::getSaveFileName(nullptr, tr("导出报文"), QStringLiteral("./"),
                                                        QLatin1Char('*') + extension);
    if (chosen.isEmpty())
        return;
    QString target = chosen;
    if (!target.endsWith(extension))
        target += extension;
    if (!m_user) {
        QUIWidget::showMessageBoxInfo(tr("找不到抓包数据,无法导出!"));
        return;
    }
    // The dialog confirmed only the name it showed.
    if (target != chosen && QFileInfo::exists(target) &&
        QUIWidget::showMessageBoxQuestion(tr("%1 已存在，是否替换？").arg(target)) !=
            QUIMessageBox::ResultOk)
        return;
    if (replaceWithCopy(source, target))
        QUIWidget::showMessageBoxInfo(tr("导出完成!"));
    else
        QUIWidget::showMessageBoxInfo(tr("导出失败!"));
}

void CaptureWgt::onTreeShow(QModelIndex index)
{
    showTreeOf(index);
}

void CaptureWgt::onStateChanged(QString name, int state)
{
    if (name != portName())
        return;
    const bool running = state % 10 == QProcess::Running;
    stop_->setEnabled(running);
    start_->setEnabled(!running);
    clear_->setEnabled(!running);
    if (state == QProcess::Starting)
        QUIWidget::showMessageBoxInfo(tr("正在执行，请稍等..."), 2);
    else if (state == QProcess::NotRunning)
        QUIWidget::showMessageBoxInfo(tr("已停止运行"), 1);
}

void CaptureWgt::onFailed(const QString& name, const QString& text)
{
    if (name == portName())
        QUIWidget::showMessageBoxError(text);
}

void CaptureWgt::showUser()
{
    if (!m_user)
        return;
    TSharkProc* shown = getTshark(false);
    // The model first: the decode tree then belongs to this port (no row chosen yet).
    table_->setModel(shown->getModel());
    showTreeOf(table_->currentIndex());
    TSharkProc* capture = getTshark(true);
    if (capture->IsCapMode())
        capture->Attach(false);
}
