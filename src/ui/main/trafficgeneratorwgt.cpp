#include "ui/main/trafficgeneratorwgt.h"

#include <QCommandLinkButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/netuser.h"
#include "engine/protoabstract.h"
#include "engine/useabstract.h"
#include "records/protoset.h"
#include "ui/kit/quiwidget.h"
#include "utils/log.h"

namespace {
const utils::Logger logger("StreamGenerator");
}

TrafficGeneratorWgt::TrafficGeneratorWgt(QWidget* parent) : DevCaptureDlg(tr("仿真结果"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setMargin(0);
    m_button = new QCommandLinkButton(hmiName(), QString(), this);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_button, 1);
    layout->addWidget(m_stack, 20);
    for (const MonitorEntry& entry : monitorPages()) {
        MonitorPage page = entry.make(m_stack);
        if (!page.widget || !page.observer) continue;
        m_index[entry.protoId] = m_stack->addWidget(page.widget);
        m_pages.push_back(page);
        connect(page.widget, SIGNAL(showTree(QAbstractItemModel*)), this,
                SIGNAL(showTree(QAbstractItemModel*)));
    }
}

TrafficGeneratorWgt::~TrafficGeneratorWgt() = default;

// The page bound last lets go of its packer and of the packer's observer slot.
void TrafficGeneratorWgt::unbind()
{
    if (m_bound >= 0) m_pages[size_t(m_bound)].observer->Bind(nullptr);
    m_bound = -1;
    const int current = m_stack->currentIndex();
    if (current >= 0) m_pages[size_t(current)].observer->Bind(nullptr);
}

void TrafficGeneratorWgt::showUser()
{
    if (!m_user) {
        unbind();
        LOG_WARN(logger) << "没有绑定用户";
        return;
    }
    std::shared_ptr<ProtoAbstract> packer = m_user->ProtoHandle();
    if (!packer) {
        unbind();
        return;
    }
    auto found = m_index.find(packer->getID());
    if (found == m_index.end()) {
        unbind();
        QUIWidget::showMessageBoxError(tr("没有实现该协议!"));
        return;
    }
    if (m_bound >= 0 && m_bound != found.value()) m_pages[size_t(m_bound)].observer->Bind(nullptr);
    m_stack->setCurrentIndex(found.value());
    m_button->setText(QString::fromUtf8(tProtoSet::name(static_cast<unsigned short>(packer->getID())).c_str()));
    const MonitorPage& page = m_pages[size_t(found.value())];
    packer->setUser(page.observer);
    page.observer->Bind(m_user->ProtoHandle());
    m_bound = found.value();
}
