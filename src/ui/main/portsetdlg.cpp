#include "ui/main/portsetdlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/quiwidget.h"
#include "ui/main/registertype.h"

PortSetDlg::PortSetDlg(QWidget* parent)
    : QDialog(parent),
      m_address(new QLineEdit),
      m_user(new QLineEdit),
      m_password(new QLineEdit),
      m_port(new QLineEdit),
      m_default(new QPushButton(tr("默认端口"))),
      m_ok(new QPushButton(tr("确定"))),
      m_cancel(new QPushButton(tr("取消")))
{
    setMinimumSize(350, 250);
    m_address->setPlaceholderText(tr("请输入机框地址"));
    m_user->setPlaceholderText(tr("请输入用户名"));
    m_password->setPlaceholderText(tr("请输入密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_port->setPlaceholderText(tr("请输入端口"));
    m_default->setStyleSheet(QStringLiteral("color:blue;"));

    auto* form = new QFormLayout;
    form->setFormAlignment(Qt::AlignCenter);
    form->addRow(tr("机框地址:"), m_address);
    form->addRow(tr("用户名:"), m_user);
    form->addRow(tr("密码:"), m_password);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(m_port);
    portRow->addWidget(m_default);
    form->addRow(tr("端口:"), portRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(2);
    buttons->addWidget(m_ok, 1, Qt::AlignCenter);
    buttons->addWidget(m_cancel, 1, Qt::AlignCenter);
    buttons->addStretch(2);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 30, 20, 10);
    outer->addLayout(form, 4);
    outer->setAlignment(form, Qt::AlignCenter);
    outer->addLayout(buttons, 1);

    connect(m_default, &QPushButton::clicked, this, &PortSetDlg::onDefault);
    connect(m_ok, &QPushButton::clicked, this, &PortSetDlg::onAccept);
    connect(m_cancel, &QPushButton::clicked, this, &PortSetDlg::onCancel);
}

void PortSetDlg::onAccept(bool)
{
    const struct {
        QLineEdit* edit;
        int capacity;  // bytes of UTF-8 that the host record holds, without its terminator
        const char* caption;
    } fields[] = {{m_address, int(sizeof tHostSet::host) - 1, "机框地址"},
                  {m_user, int(sizeof tHostSet::user) - 1, "用户名"},
                  {m_password, int(sizeof tHostSet::password) - 1, "密码"}};
    for (const auto& f : fields) {
        if (f.edit->text().toUtf8().size() > f.capacity) {
            QUIWidget::showMessageBoxError(
                tr("%1太长: 最多%2字节").arg(tr(f.caption)).arg(f.capacity));
            f.edit->setFocus();
            return;
        }
    }
    accept();
}

void PortSetDlg::onCancel(bool)
{
    reject();
}

void PortSetDlg::onDefault(bool)
{
    m_port->setText(QStringLiteral("22606"));
}

QVariant PortSetDlg::resultData() const
{
    tHostSet host;
    host.setAddress(m_address->text().toUtf8().constData());
    host.setUser(m_user->text().toUtf8().constData());
    host.setPassword(m_password->text().toUtf8().constData());
    host.port = m_port->text().toInt(nullptr, 10);
    return QVariant::fromValue(host);
}
