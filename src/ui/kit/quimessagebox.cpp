#include "ui/kit/quimessagebox.h"

#include "ui/kit/iconhelper.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/windowdrag.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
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
    verticalLayout1 = new QVBoxLayout(this);
    verticalLayout1->setSpacing(0);
    verticalLayout1->setObjectName("verticalLayout1");
    verticalLayout1->setContentsMargins(1, 1, 1, 1);

    widgetTitle = new QWidget(this);
    widgetTitle->setObjectName("widgetTitle");
    widgetTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widgetTitle->setMinimumSize(QSize(0, 30));
    horizontalLayout3 = new QHBoxLayout(widgetTitle);
    horizontalLayout3->setSpacing(0);
    horizontalLayout3->setObjectName("horizontalLayout3");
    horizontalLayout3->setContentsMargins(0, 0, 0, 0);

    labIco = new QLabel(widgetTitle);
    labIco->setObjectName("labIco");
    labIco->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    labIco->setMinimumSize(QSize(30, 0));
    labIco->setAlignment(Qt::AlignCenter);
    horizontalLayout3->addWidget(labIco);

    labTitle = new QLabel(widgetTitle);
    labTitle->setObjectName("labTitle");
    labTitle->setStyleSheet(QString());
    labTitle->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout3->addWidget(labTitle);

    labTime = new QLabel(widgetTitle);
    labTime->setObjectName("labTime");
    labTime->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    labTime->setAlignment(Qt::AlignCenter);
    horizontalLayout3->addWidget(labTime);

    widgetMenu = new QWidget(widgetTitle);
    widgetMenu->setObjectName("widgetMenu");
    widgetMenu->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    horizontalLayout4 = new QHBoxLayout(widgetMenu);
    horizontalLayout4->setSpacing(0);
    horizontalLayout4->setObjectName("horizontalLayout4");
    horizontalLayout4->setContentsMargins(0, 0, 0, 0);

    btnMenu_Close = new QPushButton(widgetMenu);
    btnMenu_Close->setObjectName("btnMenu_Close");
    btnMenu_Close->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    btnMenu_Close->setMinimumSize(QSize(30, 0));
    btnMenu_Close->setMaximumSize(QSize(30, 16777215));
    btnMenu_Close->setCursor(QCursor(Qt::ArrowCursor));
    btnMenu_Close->setFocusPolicy(Qt::NoFocus);
    btnMenu_Close->setFlat(true);
    horizontalLayout4->addWidget(btnMenu_Close);
    horizontalLayout3->addWidget(widgetMenu);
    verticalLayout1->addWidget(widgetTitle);

    widgetMain = new QWidget(this);
    widgetMain->setObjectName("widgetMain");
    widgetMain->setStyleSheet(QString());
    verticalLayout2 = new QVBoxLayout(widgetMain);
    verticalLayout2->setSpacing(5);
    verticalLayout2->setObjectName("verticalLayout2");
    verticalLayout2->setContentsMargins(5, 5, 5, 5);

    frame = new QFrame(widgetMain);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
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

    btnOk = new QPushButton(frame);
    btnOk->setObjectName("btnOk");
    btnOk->setMinimumSize(QSize(80, 0));
    btnOk->setFocusPolicy(Qt::StrongFocus);
    btnOk->setStyleSheet(QString());
    btnOk->setIcon(QIcon(":/image/btn_ok.png"));
    btnOk->setText(QString::fromUtf8("确定"));
    horizontalLayout2->addWidget(btnOk);

    btnCancel = new QPushButton(frame);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setMinimumSize(QSize(80, 0));
    btnCancel->setFocusPolicy(Qt::StrongFocus);
    btnCancel->setStyleSheet(QString());
    btnCancel->setIcon(QIcon(":/image/btn_close.png"));
    btnCancel->setText(QString::fromUtf8("取消"));
    horizontalLayout2->addWidget(btnCancel);

    verticalLayout4->addLayout(horizontalLayout2);
    verticalLayout2->addWidget(frame);
    verticalLayout1->addWidget(widgetMain);

    connect(btnOk, SIGNAL(clicked()), this, SLOT(on_btnOk_clicked()));
    connect(btnMenu_Close, SIGNAL(clicked(bool)), this, SLOT(on_btnMenu_Close_clicked()));
    connect(btnCancel, SIGNAL(clicked()), this, SLOT(on_btnMenu_Close_clicked()));
}

void QUIMessageBox::initForm()
{
    IconHelper::Instance()->setIcon(labIco, QUIConfig::IconMain, quint32(QUIConfig::FontSize + 2));
    IconHelper::Instance()->setIcon(btnMenu_Close, QUIConfig::IconClose, quint32(QUIConfig::FontSize));
    setProperty("form", true);
    widgetTitle->setProperty("form", "title");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(labTitle->text());
    labIcoMain->setFixedSize(30, 30);

    const QList<QPushButton *> buttons = frame->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        button->setMinimumWidth(80);
        button->setIconSize(QSize(18, 18));
    }

    closeSec = 0;
    countedSec = 0;
    auto *timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, SIGNAL(timeout()), this, SLOT(checkSec()));
    timer->start();

    installEventFilter(this);
}

void QUIMessageBox::checkSec()
{
    if (closeSec == 0)
        return;
    if (closeSec <= countedSec) {
        close();  // the label keeps the last number shown
        return;
    }
    countedSec++;
    labTime->setText(QString::fromUtf8("关闭倒计时 %1 s").arg(closeSec - countedSec + 1));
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
    closeSec = seconds;
    countedSec = 0;
    labTime->clear();
    checkSec();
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
    closeSec = 0;
    QDialog::closeEvent(event);
}
