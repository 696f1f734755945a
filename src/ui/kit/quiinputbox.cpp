#include "ui/kit/quiinputbox.h"

#include "ui/kit/iconhelper.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/windowdrag.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

QUIInputBox *QUIInputBox::self = nullptr;

QUIInputBox *QUIInputBox::Instance()
{
    if (!self) {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        if (!self)
            self = new QUIInputBox;
    }
    return self;
}

QUIInputBox::QUIInputBox(QWidget *parent) : QDialog(parent)
{
    initControl();
    initForm();
}

QUIInputBox::~QUIInputBox()
{
    delete widgetMain;
}

void QUIInputBox::initControl()
{
    setObjectName("QUIInputBox");
    resize(280, 150);
    verticalLayout1 = new QVBoxLayout(this);
    verticalLayout1->setSpacing(0);
    verticalLayout1->setObjectName("verticalLayout1");
    verticalLayout1->setContentsMargins(1, 1, 1, 1);

    widgetTitle = new QWidget(this);
    widgetTitle->setObjectName("widgetTitle");
    widgetTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widgetTitle->setMinimumSize(QSize(0, 30));
    horizontalLayout1 = new QHBoxLayout(widgetTitle);
    horizontalLayout1->setSpacing(0);
    horizontalLayout1->setObjectName("horizontalLayout1");
    horizontalLayout1->setContentsMargins(0, 0, 0, 0);

    labIco = new QLabel(widgetTitle);
    labIco->setObjectName("labIco");
    labIco->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    labIco->setMinimumSize(QSize(30, 0));
    labIco->setAlignment(Qt::AlignCenter);
    horizontalLayout1->addWidget(labIco);

    labTitle = new QLabel(widgetTitle);
    labTitle->setObjectName("labTitle");
    labTitle->setStyleSheet(QString());
    labTitle->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    labTitle->setText(QString::fromUtf8("输入框"));
    horizontalLayout1->addWidget(labTitle);

    labTime = new QLabel(widgetTitle);
    labTime->setObjectName("labTime");
    labTime->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    labTime->setAlignment(Qt::AlignCenter);
    horizontalLayout1->addWidget(labTime);

    widgetMenu = new QWidget(widgetTitle);
    widgetMenu->setObjectName("widgetMenu");
    widgetMenu->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    horizontalLayout2 = new QHBoxLayout(widgetMenu);
    horizontalLayout2->setSpacing(0);
    horizontalLayout2->setObjectName("horizontalLayout2");
    horizontalLayout2->setContentsMargins(0, 0, 0, 0);

    btnMenu_Close = new QPushButton(widgetMenu);
    btnMenu_Close->setObjectName("btnMenu_Close");
    btnMenu_Close->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    btnMenu_Close->setMinimumSize(QSize(30, 0));
    btnMenu_Close->setMaximumSize(QSize(30, 16777215));
    btnMenu_Close->setCursor(QCursor(Qt::ArrowCursor));
    btnMenu_Close->setFocusPolicy(Qt::NoFocus);
    btnMenu_Close->setFlat(true);
    horizontalLayout2->addWidget(btnMenu_Close);
    horizontalLayout1->addWidget(widgetMenu);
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
    verticalLayout3 = new QVBoxLayout(frame);
    verticalLayout3->setObjectName("verticalLayout3");

    labInfo = new QLabel(frame);
    labInfo->setObjectName("labInfo");
    labInfo->setScaledContents(false);
    labInfo->setWordWrap(true);
    verticalLayout3->addWidget(labInfo);

    txtValue = new QLineEdit(frame);
    txtValue->setObjectName("txtValue");
    verticalLayout3->addWidget(txtValue);

    cboxValue = new QComboBox(frame);
    cboxValue->setObjectName("cboxValue");
    verticalLayout3->addWidget(cboxValue);

    lay = new QHBoxLayout();
    lay->setObjectName("lay");
    horizontalSpacer2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    lay->addItem(horizontalSpacer2);

    btnOk = new QPushButton(frame);
    btnOk->setObjectName("btnOk");
    btnOk->setMinimumSize(QSize(80, 0));
    btnOk->setIcon(QIcon(":/image/btn_ok.png"));
    btnOk->setText(QString::fromUtf8("确定"));
    lay->addWidget(btnOk);

    btnCancel = new QPushButton(frame);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setMinimumSize(QSize(80, 0));
    btnCancel->setIcon(QIcon(":/image/btn_close.png"));
    btnCancel->setText(QString::fromUtf8("取消"));
    lay->addWidget(btnCancel);

    verticalLayout3->addLayout(lay);
    verticalLayout2->addWidget(frame);
    verticalLayout1->addWidget(widgetMain);

    connect(btnOk, SIGNAL(clicked()), this, SLOT(on_btnOk_clicked()));
    connect(btnMenu_Close, SIGNAL(clicked(bool)), this, SLOT(on_btnMenu_Close_clicked()));
    connect(btnCancel, SIGNAL(clicked()), this, SLOT(on_btnMenu_Close_clicked()));
}

void QUIInputBox::initForm()
{
    IconHelper::Instance()->setIcon(labIco, QUIConfig::IconMain, quint32(QUIConfig::FontSize + 2));
    IconHelper::Instance()->setIcon(btnMenu_Close, QUIConfig::IconClose, quint32(QUIConfig::FontSize));
    setProperty("form", true);
    widgetTitle->setProperty("form", "title");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowStaysOnTopHint);
    setFixedSize(280, 150);
    setWindowTitle(labTitle->text());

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

void QUIInputBox::checkSec()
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

void QUIInputBox::setParameter(const QString &title, int type, int seconds, QString defaultValue,
                               bool pwd)
{
    closeSec = seconds;
    countedSec = 0;
    labTime->clear();
    labInfo->setText(title);
    checkSec();

    if (type == 0) {
        cboxValue->setVisible(false);
        txtValue->setPlaceholderText(defaultValue);
        if (pwd)
            txtValue->setEchoMode(QLineEdit::Password);
    } else if (type == 1) {
        txtValue->setVisible(false);
        cboxValue->addItems(defaultValue.split("|"));
    }
}

void QUIInputBox::on_btnOk_clicked()
{
    // Hidden, not visible: the chosen field counts even before the dialog is shown.
    if (!txtValue->isHidden())
        value = txtValue->text();
    else if (!cboxValue->isHidden())
        value = cboxValue->currentText();
    done(ResultOk);
    close();
}

void QUIInputBox::on_btnMenu_Close_clicked()
{
    done(ResultCancel);
    close();
}

void QUIInputBox::setIconMain(QChar str, quint32 size)
{
    IconHelper::Instance()->setIcon(labIco, str, size);
}

bool QUIInputBox::eventFilter(QObject *watched, QEvent *event)
{
    static bool mousePressed = false;
    static QPoint mousePoint;
    if (dragWindow(this, event, mousePressed, mousePoint))
        return true;
    return QObject::eventFilter(watched, event);
}

void QUIInputBox::closeEvent(QCloseEvent *event)
{
    closeSec = 0;
    QDialog::closeEvent(event);
}
