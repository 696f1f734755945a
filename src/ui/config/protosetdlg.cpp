#include "ui/config/protosetdlg.h"

#include <QVBoxLayout>

#include "records/datasetlayer.h"
#include "ui/config/layerpages.h"
#include "ui/config/recordvariant.h"
#include "ui/kit/lockerbutton.h"
#include "ui/kit/lockerwidget.h"

namespace {

template <class T>
bool takeRecord(const QVariant& var, std::unique_ptr<tDataSet>& out)
{
    if (var.userType() != qMetaTypeId<T>())
        return false;
    out.reset(new T(var.value<T>()));
    return true;
}

template <class... T>
std::unique_ptr<tDataSet> anyRecord(const QVariant& var)
{
    std::unique_ptr<tDataSet> out;
    (takeRecord<T>(var, out) || ...);
    return out;
}

}  // namespace

std::unique_ptr<tDataSet> layerRecordFromVariant(const QVariant& var)
{
    if (var.userType() == QMetaType::VoidStar) {
        const auto* rec = static_cast<const tDataSet*>(var.value<void*>());
        return std::unique_ptr<tDataSet>(rec ? rec->copy() : nullptr);
    }
    return anyRecord<tEthernetSet, tIPv4Set, tICMPSet, tUdpSet, tDHCPSet, tARPSet, tPPPoESet,
                     tIGMPSet>(var);
}

ProtoSetDlg::ProtoSetDlg(QWidget* parent) : DevSetWidget(4, parent, false)
{
    m_locker = new LockerWidget(this);
    m_locker->setObjectName("DeviceDlg");
    m_locker->setStyleSheet("DeviceDlg{border:1px solid gray;}");
    setAutoFillBackground(false);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_locker);
    connect(m_locker, &LockerWidget::activeItem, this, &ProtoSetDlg::onTabClicked);
    connect(m_locker, &LockerWidget::changeHeight, this, &ProtoSetDlg::onHeightChanged);
}

void ProtoSetDlg::setData(const QVariant& var)
{
    setStbHeight(480);
    m_locker->remeveAll();
    m_pages.clear();
    m_chain.reset();
    const std::shared_ptr<ProjectSet> project = recordFromVariant<std::shared_ptr<ProjectSet>>(var);
    if (project) {
        m_chain = project->getLayer();
        for (tDataSet* layer = m_chain ? m_chain->getFirstLayer() : nullptr; layer;
             layer = layer->NextLayer()) {
            DevSetWidget* page = createLayerPage(static_cast<unsigned short>(layer->proto), nullptr);
            if (!page)
                continue;
            page->setData(layerVariant(layer));
            page->setUserCount(project->getDev().user_count);
            m_locker->addItem(page->getName(), page);
            // A form grown while open (UDP's payload editor) takes the room it needs.
            connect(page, &DevSetWidget::heightChanged, this, [this, page] {
                if (page->isVisible())
                    onHeightChanged(page, m_locker->freeHeight());
            });
            m_pages.push_back(page);
        }
    }
    m_locker->addStrech(0);
}

DevSetWidget* ProtoSetDlg::indexWidget(int i) const
{
    return i >= 0 && i < int(m_pages.size()) ? m_pages[size_t(i)] : nullptr;
}

void ProtoSetDlg::openPage(int i)
{
    DevSetWidget* page = indexWidget(i);
    if (!page)
        return;
    for (int k = 0; k < m_locker->count(); ++k)
        // Asked of the accordion: while the step itself is hidden an open section is
        // not visible, and a click would close it.
        if (m_locker->widget(k) == page && !page->isVisibleTo(m_locker) && m_locker->button(k))
            m_locker->button(k)->click();
}

bool ProtoSetDlg::checkPages(QString& err, int* which)
{
    for (int i = 0; i < pageCount(); ++i) {
        DevSetWidget* page = m_pages[size_t(i)];
        bool ok = page->checkInput(err);
        if (ok) {
            std::unique_ptr<tDataSet> rec = layerRecordFromVariant(page->resultData());
            std::string why;
            if (rec && !rec->checkSet(why)) {
                err = page->getName() + ": " + QString::fromUtf8(why.c_str());
                ok = false;
            }
        }
        if (!ok) {
            if (which)
                *which = i;
            openPage(i);
            return false;
        }
    }
    err.clear();
    return true;
}

void ProtoSetDlg::onTabClicked(QWidget* w)
{
    auto* page = qobject_cast<DevSetWidget*>(w);
    setStbHeight(page && page->isVisible() ? page->suitableHeight() : 480);
}

void ProtoSetDlg::onHeightChanged(QWidget* w, int h)
{
    auto* page = qobject_cast<DevSetWidget*>(w);
    if (page)
        page->setMinimumHeight(qMin(page->wholeHeight(), h));
}
