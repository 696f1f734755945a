#include "ui/main/devcapturedlg.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "engine/netuser.h"
#include "ui/kit/quiwidget.h"

DevCaptureDlg::DevCaptureDlg(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(title)
{
}

DevCaptureDlg::~DevCaptureDlg() = default;

void DevCaptureDlg::setUser(std::shared_ptr<NetUser>& user)
{
    m_user = user;
}

void DevCaptureDlg::showUser()
{
    emit showTree(nullptr);
}

QString DevCaptureDlg::hmiName() const
{
    return m_title;
}

void DevCaptureDlg::showLogo()
{
    delete findChild<QLabel*>(QStringLiteral("pageLogo"), Qt::FindDirectChildrenOnly);
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("pageLogo"));
    logo->setPixmap(QPixmap::fromImage(QUIWidget::Bmp2Png(QStringLiteral(":/logo.png"))));
    logo->setStyleSheet(QStringLiteral("background-color: transparent;"));
    auto* box = new QVBoxLayout;
    box->setMargin(50);
    box->addWidget(logo);
    box->addStretch();
    delete layout();
    setLayout(box);
}
