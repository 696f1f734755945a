#include "ui/kit/dialogshell.h"

#include "ui/kit/iconhelper.h"
#include "ui/kit/quiconfig.h"

#include <QCursor>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVariant>
#include <QVBoxLayout>

DialogShell buildDialogShell(QDialog *dialog)
{
    DialogShell s;
    s.outer = new QVBoxLayout(dialog);
    s.outer->setSpacing(0);
    s.outer->setObjectName("verticalLayout1");
    s.outer->setContentsMargins(1, 1, 1, 1);

    s.widgetTitle = new QWidget(dialog);
    s.widgetTitle->setObjectName("widgetTitle");
    s.widgetTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    s.widgetTitle->setMinimumSize(QSize(0, 30));
    s.titleLayout = new QHBoxLayout(s.widgetTitle);
    s.titleLayout->setSpacing(0);
    s.titleLayout->setContentsMargins(0, 0, 0, 0);

    s.labIco = new QLabel(s.widgetTitle);
    s.labIco->setObjectName("labIco");
    s.labIco->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    s.labIco->setMinimumSize(QSize(30, 0));
    s.labIco->setAlignment(Qt::AlignCenter);
    s.titleLayout->addWidget(s.labIco);

    s.labTitle = new QLabel(s.widgetTitle);
    s.labTitle->setObjectName("labTitle");
    s.labTitle->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    s.titleLayout->addWidget(s.labTitle);

    s.labTime = new QLabel(s.widgetTitle);
    s.labTime->setObjectName("labTime");
    s.labTime->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    s.labTime->setAlignment(Qt::AlignCenter);
    s.titleLayout->addWidget(s.labTime);

    s.widgetMenu = new QWidget(s.widgetTitle);
    s.widgetMenu->setObjectName("widgetMenu");
    s.widgetMenu->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    s.menuLayout = new QHBoxLayout(s.widgetMenu);
    s.menuLayout->setSpacing(0);
    s.menuLayout->setContentsMargins(0, 0, 0, 0);

    s.btnMenu_Close = new QPushButton(s.widgetMenu);
    s.btnMenu_Close->setObjectName("btnMenu_Close");
    s.btnMenu_Close->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    s.btnMenu_Close->setMinimumSize(QSize(30, 0));
    s.btnMenu_Close->setMaximumSize(QSize(30, 16777215));
    s.btnMenu_Close->setCursor(QCursor(Qt::ArrowCursor));
    s.btnMenu_Close->setFocusPolicy(Qt::NoFocus);
    s.btnMenu_Close->setFlat(true);
    s.menuLayout->addWidget(s.btnMenu_Close);
    s.titleLayout->addWidget(s.widgetMenu);
    s.outer->addWidget(s.widgetTitle);

    s.widgetMain = new QWidget(dialog);
    s.widgetMain->setObjectName("widgetMain");
    s.mainLayout = new QVBoxLayout(s.widgetMain);
    s.mainLayout->setSpacing(5);
    s.mainLayout->setObjectName("verticalLayout2");
    s.mainLayout->setContentsMargins(5, 5, 5, 5);

    s.frame = new QFrame(s.widgetMain);
    s.frame->setObjectName("frame");
    s.frame->setFrameShape(QFrame::Box);
    s.frame->setFrameShadow(QFrame::Sunken);
    return s;
}

void finishDialogShell(const DialogShell &s)
{
    s.mainLayout->addWidget(s.frame);
    s.outer->addWidget(s.widgetMain);
}

QPushButton *addDialogButton(QFrame *frame, QHBoxLayout *row, const char *objectName,
                             const QString &icon, const QString &text)
{
    auto *button = new QPushButton(frame);
    button->setObjectName(objectName);
    button->setMinimumSize(QSize(80, 0));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setIcon(QIcon(icon));
    button->setText(text);
    row->addWidget(button);
    return button;
}

void styleDialogShell(QDialog *dialog, QLabel *labIco, QPushButton *btnMenu_Close,
                      QWidget *widgetTitle, QFrame *frame)
{
    IconHelper::Instance()->setIcon(labIco, QUIConfig::IconMain, quint32(QUIConfig::FontSize + 2));
    IconHelper::Instance()->setIcon(btnMenu_Close, QUIConfig::IconClose, quint32(QUIConfig::FontSize));
    dialog->setProperty("form", true);
    widgetTitle->setProperty("form", "title");
    const QList<QPushButton *> buttons = frame->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        button->setMinimumWidth(80);
        button->setIconSize(QSize(18, 18));
    }
}

DialogCountdown::DialogCountdown(QDialog *dialog, QLabel *label)
    : QObject(dialog), dialog(dialog), label(label)
{
    auto *timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &DialogCountdown::tick);
    timer->start();
}

void DialogCountdown::start(int seconds)
{
    closeSec = seconds;
    countedSec = 0;
    label->clear();
    tick();
}

void DialogCountdown::tick()
{
    if (closeSec == 0)
        return;
    if (closeSec <= countedSec) {
        dialog->close();
        return;
    }
    countedSec++;
    label->setText(QString::fromUtf8("关闭倒计时 %1 s").arg(closeSec - countedSec + 1));
}
