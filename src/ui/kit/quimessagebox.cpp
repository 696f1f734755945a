#include "ui/kit/quimessagebox.h"

#include "ui/kit/dialogshell.h"
#include "ui/kit/iconhelper.h"
#include "ui/kit/windowdrag.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

QUIMessageBox *QUIMessageBox::self = nullptr;

QUIMessageBox *QUIMessageBox::Instance()
{
    if (!self) {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        if (!self)
            self = new QUIMessageBox;
    }
    return self;
}

QUIMessageBox::QUIMessageBox(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The shared box is a window of its own that is never destroyed: left open, it
    // would count as the program's last window and keep it running after the main
    // window closed. A box never keeps the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);
    initControl();
    initForm();
}

QUIMessageBox::~QUIMessageBox()
{
    delete widgetMain;
}

void QUIMessageBox::initControl()
{
    setObjectName("QUIMessageBox");
    resize(360, 240);
    const DialogShell shell = buildDialogShell(this);
    verticalLayout1 = shell.outer;
    widgetTitle = shell.widgetTitle;
    horizontalLayout3 = shell.titleLayout;
    labIco = shell.labIco;
    labTitle = shell.labTitle;
    labTime = shell.labTime;
    widgetMenu = shell.widgetMenu;
    horizontalLayout4 = shell.menuLayout;
    btnMenu_Close = shell.btnMenu_Close;
    widgetMain = shell.widgetMain;
    verticalLayout2 = shell.mainLayout;
    frame = shell.frame;

    verticalLayout4 = new QVBoxLayout(frame);
    verticalLayout4->setObjectName("verticalLayout4");
    verticalLayout4->setContentsMargins(-1, 9, -1, -1);

    horizontalLayout1 = new QHBoxLayout();
    horizontalLayout1->setObjectName("horizontalLayout1");
    labIcoMain = new QLabel(frame);
    labIcoMain->setObjectName("labIcoMain");
    labIcoMain->setMinimumSize(QSize(30, 30));
    labIcoMain->setMaximumSize(QSize(30, 30));
    labIcoMain->setStyleSheet("border-image: url(:/image/msg_info.png);");
    horizontalLayout1->addWidget(labIcoMain);
    horizontalSpacer1 = new QSpacerItem(5, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayout1->addItem(horizontalSpacer1);

    labInfo = new QLabel(frame);
    labInfo->setObjectName("labInfo");
    labInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    labInfo->setMinimumSize(QSize(0, 33));
    labInfo->setScaledContents(false);
    labInfo->setWordWrap(true);
    horizontalLayout1->addWidget(labInfo);
    verticalLayout4->addLayout(horizontalLayout1);

    horizontalLayout2 = new QHBoxLayout();
    horizontalLayout2->setObjectName("horizontalLayout2");
    horizontalSpacer2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout2->addItem(horizontalSpacer2);

    btnOk = addDialogButton(frame, horizontalLayout2, "btnOk", ":/image/btn_ok.png",
                            QString::fromUtf8("确定"));
    btnCancel = addDialogButton(frame, horizontalLayout2, "btnCancel", ":/image/btn_close.png",
                                QString::fromUtf8("取消"));

    verticalLayout4->addLayout(horizontalLayout2);
    finishDialogShell(shell);

    connect(btnOk, SIGNAL(clicked()), this, SLOT(on_btnOk_clicked()));
    connect(btnMenu_Close, SIGNAL(clicked(bool)), this, SLOT(on_btnMenu_Close_clicked()));
    connect(btnCancel, SIGNAL(clicked()), this, SLOT(on_btnMenu_Close_clicked()));
}

void QUIMessageBox::initForm()
{
    styleDialogShell(this, labIco, btnMenu_Close, widgetTitle, frame);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(labTitle->text());
    labIcoMain->setFixedSize(30, 30);

    countdown = new DialogCountdown(this, labTime);

    installEventFilter(this);
}

void QUIMessageBox::checkSec()
{
    countdown->tick();
}

void QUIMessageBox::on_btnOk_clicked()
{
    done(ResultOk);
    close();
}

void QUIMessageBox::on_btnMenu_Close_clicked()
{
    done(ResultCancel);
    close();
}

void QUIMessageBox::setIconMain(QChar str, quint32 size)
{
    IconHelper::Instance()->setIcon(labIco, str, size);
}

void QUIMessageBox::startCountdown(int seconds)
{
    countdown->start(seconds);
}

void QUIMessageBox::applyKind(int type)
{
    switch (type) {
    case 0:
        labIcoMain->setStyleSheet("border-image: url(:/image/msg_info.png);");
        btnCancel->setVisible(false);
        labTitle->setText(QString::fromUtf8("提示"));
        break;
    case 1:
        labIcoMain->setStyleSheet("border-image: url(:/image/msg_question.png);");
        labTitle->setText(QString::fromUtf8("询问"));
        break;
    case 2:
        labIcoMain->setStyleSheet("border-image: url(:/image/msg_error.png);");
        btnCancel->setVisible(false);
        labTitle->setText(QString::fromUtf8("错误"));
        break;
    default:
        break;
    }
}

void QUIMessageBox::setMessage(const QString &msg, int type, int seconds)
{
    startCountdown(seconds);
    applyKind(type);
    labInfo->setText(msg);
    setWindowTitle(labTitle->text());
}

bool QUIMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    static bool mousePressed = false;
    static QPoint mousePoint;
    if (dragWindow(this, event, mousePressed, mousePoint))
        return true;
    return QObject::eventFilter(watched, event);
}

void QUIMessageBox::closeEvent(QCloseEvent *event)
{
    countdown->stop();
    QDialog::closeEvent(event);
}

int QUIMessageBox::closeSeconds() const
{
    return countdown->seconds();
}
