#include "ui/config/devadddlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/projectset.h"
#include "ui/config/devdevset.h"
#include "ui/config/devpacketset.h"
#include "ui/config/devprotoset.h"
#include "ui/config/protosetdlg.h"
#include "ui/config/recordvariant.h"
#include "ui/kit/quimessagebox.h"

DevAddPlat::DevAddPlat(QWidget* parent) : TabListWidget(parent)
{
    m_proto = new DevProtoSet(this);
    m_packet = new DevPacketSet(this);
    m_dev = new DevDevSet(this);
    m_layers = new ProtoSetDlg(this);
    addPage(tr("选择协议"), m_proto);
    addPage(tr("选择封装"), m_packet);
    addPage(tr("策略配置"), m_dev);
    addPage(tr("协议配置"), m_layers);
    for (int i = 0; i < 4; ++i) {
        connect(indexOfWidget(i), &DevSetWidget::outputData, this, &DevAddPlat::outputData);
        connect(indexOfWidget(i), &DevSetWidget::heightChanged, this, &DevAddPlat::heightChanged);
    }
}

DevSetWidget* DevAddPlat::indexOfWidget(int i) const
{
    switch (i) {
    case 0: return m_proto;
    case 1: return m_packet;
    case 2: return m_dev;
    case 3: return m_layers;
    default: return nullptr;
    }
}

QWidget* DevAddPlat::indexOfUiWidget(int i) const
{
    return indexOfWidget(i);
}

DevAddDlg::DevAddDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("添加仿真器"));
    setFixedWidth(960);
    setMinimumHeight(760);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(10, 5, 10, 5);
    m_plat = new DevAddPlat(this);
    box->addWidget(m_plat, 25);
    auto* row = new QHBoxLayout;
    m_prev = new QPushButton(tr("上一步"), this);
    m_next = new QPushButton(tr("下一步"), this);
    m_ok = new QPushButton(tr("确定"), this);
    m_cancel = new QPushButton(tr("取消"), this);
    // Enter in a typed field moves on (the dialog would otherwise pick 上一步, the first
    // button, and take the operator back a step).
    m_next->setDefault(true);
    row->addStretch(5);
    row->addWidget(m_prev);
    row->addWidget(m_next);
    row->addStretch(1);
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    box->addLayout(row, 1);

    connect(m_ok, &QPushButton::clicked, this, &DevAddDlg::onOK);
    connect(m_cancel, &QPushButton::clicked, this, &DevAddDlg::onCancel);
    connect(m_prev, &QPushButton::clicked, this, &DevAddDlg::onPrev, Qt::QueuedConnection);
    connect(m_next, &QPushButton::clicked, this, &DevAddDlg::onNext, Qt::QueuedConnection);
    // A hidden page's record is stored after the tab change has settled; one left over
    // from an earlier run, or made while the wizard refills itself, is dropped.
    connect(m_plat, &DevAddPlat::outputData, this, [this](int id, QVariant var) {
        if (m_filling)
            return;
        const int run = m_run;
        QMetaObject::invokeMethod(
            this, [this, run, id, var] {
                if (run == m_run)
                    onDataOutput(id, var);
            },
            Qt::QueuedConnection);
    });
    connect(m_plat, &DevAddPlat::heightChanged, this, &DevAddDlg::onHeightChanged);
    connect(m_plat, &DevAddPlat::activeItem, this, &DevAddDlg::onActiveIndex, Qt::QueuedConnection);
}

void DevAddDlg::begin(const QVariant& project)
{
    ++m_run;
    m_filling = true;
    m_plat->setCurrentIndex(0);
    m_project = recordFromVariant<std::shared_ptr<ProjectSet>>(project);
    if (m_project)
        for (int i = 0; i < 4; ++i)
            fillStep(i);
    m_layersStale = false;
    m_refusedTabs = 0;
    m_filling = false;
    enableMoves(0);
    m_prev->setEnabled(true);
    m_next->setEnabled(true);
}

void DevAddDlg::end()
{
    ++m_run;
    m_project.reset();
}

int DevAddDlg::Show(const QVariant& project)
{
    begin(project);
    m_prev->setEnabled(true);
    const int result = exec();
    end();
    return result == QDialog::Accepted ? 1 : 0;
}

void DevAddDlg::fillStep(int i)
{
    DevSetWidget* page = m_plat->indexOfWidget(i);
    if (!page || !m_project)
        return;
    switch (i) {
    case 0: page->setData(QVariant::fromValue(m_project->getProto())); break;
    case 1: page->setData(QVariant::fromValue(*m_project->getPacket())); break;
    case 2: page->setData(QVariant::fromValue(m_project->getDev())); break;
    case 3:
        page->setData(QVariant::fromValue(m_project));
        m_layersStale = false;
        break;
    default: break;
    }
}

void DevAddDlg::enableMoves(int tab)
{
    m_next->setEnabled(tab != 3);
    m_prev->setEnabled(tab != 0);
}

void DevAddDlg::onNext(bool)
{
    const int cur = m_plat->currentIndex();
    if (cur < m_plat->count() - 1)
        m_plat->setCurrentIndex(cur + 1);
    enableMoves(m_plat->currentIndex());
}

void DevAddDlg::onPrev(bool)
{
    const int cur = m_plat->currentIndex();
    if (cur > 0)
        m_plat->setCurrentIndex(cur - 1);
    enableMoves(m_plat->currentIndex());
}

void DevAddDlg::onActiveIndex(int index)
{
    const unsigned refused = index >= 0 && index < 4 ? m_refusedTabs & (1u << index) : 0;
    m_refusedTabs &= ~refused;
    if (m_project && index >= 0 && index < 4 && !refused)
        fillStep(index);
    enableMoves(index);
}

void DevAddDlg::refuse(int tab, const QString& err)
{
    if (tab >= 0 && tab < 4 && tab != m_plat->currentIndex())
        m_refusedTabs |= 1u << tab;
    m_plat->setCurrentIndex(tab);
    if (!m_box) {
        // Modal to the wizard: a parentless box is blocked by the wizard's exec.
        m_box = new QUIMessageBox(this);
        m_box->setWindowModality(Qt::WindowModal);
    }
    m_box->setMessage(err, 2, 0);
    m_box->show();
    m_box->raise();
}

bool DevAddDlg::checkData(int id, const QVariant& var, QString& err)
{
    std::string why;
    bool ok = true;
    switch (id) {
    case 1: ok = recordFromVariant<tProtoSet>(var).checkSet(why); break;
    case 2: ok = recordFromVariant<tPacketSet>(var).checkSet(why); break;
    case 3: ok = recordFromVariant<tDevSet>(var).checkSet(why); break;
    default: break;
    }
    err = ok ? QString() : QString::fromUtf8(why.c_str());
    return ok;
}

bool DevAddDlg::checkStep(int id, QString& err)
{
    DevSetWidget* page = m_plat->indexOfWidget(id - 1);
    if (!page)
        return true;
    if (!page->checkInput(err))
        return false;
    return checkData(id, page->resultData(), err);
}

void DevAddDlg::setData(int id, QVariant var)
{
    if (!m_project || id <= 0 || id == 9 || id > 13)
        return;
    switch (id) {
    case 1: {
        const unsigned short before = m_project->getProto().proto;
        m_project->setProto(recordFromVariant<tProtoSet>(var));
        m_layersStale = m_layersStale || m_project->getProto().proto != before;
        break;
    }
    case 2: {
        const tPacketSet before = *m_project->getPacket();
        m_project->setPacket(recordFromVariant<tPacketSet>(var));
        m_layersStale = m_layersStale || *m_project->getPacket() != before;
        break;
    }
    case 3: m_project->setDev(recordFromVariant<tDevSet>(var)); break;
    case 4: storeLayers(false); break;
    default:
        if (std::unique_ptr<tDataSet> rec = layerRecordFromVariant(var))
            if (rec->proto == id)
                m_project->setLayer(rec.get());
        break;
    }
}

void DevAddDlg::refreshLayersIfStale()
{
    if (m_layersStale && m_project)
        fillStep(3);
}

bool DevAddDlg::storeLayers(bool report)
{
    if (!m_project)
        return false;
    refreshLayersIfStale();
    ProtoSetDlg* layers = m_plat->layerPage();
    QString err;
    if (!layers->checkPages(err)) {
        if (report)
            refuse(3, err);
        return false;
    }
    for (int i = 0; DevSetWidget* page = layers->indexWidget(i); ++i)
        setData(page->getDevID(), page->resultData());
    return true;
}

void DevAddDlg::onDataOutput(int id, QVariant var)
{
    if (!m_project)
        return;
    if (id == 4) {
        storeLayers(true);
        return;
    }
    QString err;
    DevSetWidget* page = m_plat->indexOfWidget(id - 1);
    if ((page && !page->checkInput(err)) || !checkData(id, var, err)) {
        refuse(id - 1, err);
        return;
    }
    setData(id, var);
}

void DevAddDlg::onOK(bool)
{
    if (!m_project) {
        accept();
        return;
    }
    for (int i = 0; i < 3; ++i) {
        DevSetWidget* page = m_plat->indexOfWidget(i);
        QString err;
        if (!checkStep(page->getDevID(), err)) {
            refuse(page->getDevID() - 1, err);
            return;
        }
        setData(page->getDevID(), page->resultData());
    }
    if (!storeLayers(true))
        return;
    accept();
}

void DevAddDlg::onCancel(bool)
{
    reject();
}
