#include "ui/kit/quiinputbox.h"

#include "ui/kit/dialogshell.h"
#include "ui/kit/iconhelper.h"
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
    const DialogShell shell = buildDialogShell(this);
    verticalLayout1 = shell.outer;
    widgetTitle = shell.widgetTitle;
    horizontalLayout1 = shell.titleLayout;
    labIco = shell.labIco;
    labTitle = shell.labTitle;
    labTime = shell.labTime;
    widgetMenu = shell.widgetMenu;
    horizontalLayout2 = shell.menuLayout;
    btnMenu_Close = shell.btnMenu_Close;
    widgetMain = shell.widgetMain;
    verticalLayout2 = shell.mainLayout;
    frame = shell.frame;
    labTitle->setText(QString::fromUtf8("输入框"));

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

    btnOk = addDialogButton(frame, lay, "btnOk", ":/image/btn_ok.png", QString::fromUtf8("确定"));
    btnCancel = addDialogButton(frame, lay, "btnCancel", ":/image/btn_close.png",
                                QString::fromUtf8("取消"));

    verticalLayout3->addLayout(lay);
    finishDialogShell(shell);

    connect(btnOk, SIGNAL(clicked()), this, SLOT(on_btnOk_clicked()));
    connect(btnMenu_Close, SIGNAL(clicked(bool)), this, SLOT(on_btnMenu_Close_clicked()));
    connect(btnCancel, SIGNAL(clicked()), this, SLOT(on_btnMenu_Close_clicked()));
}

void QUIInputBox::initForm()
{
    styleDialogShell(this, labIco, btnMenu_Close, widgetTitle, frame);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowStaysOnTopHint);
    setFixedSize(280, 150);
    setWindowTitle(labTitle->text());

    countdown = new DialogCountdown(this, labTime);

    installEventFilter(this);
}

void QUIInputBox::checkSec()
{
    countdown->tick();
}

void QUIInputBox::setParameter(const QString &title, int type, int seconds, QString defaultValue,
                               bool pwd)
{
    labInfo->setText(title);
    countdown->start(seconds);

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
    countdown->stop();
    QDialog::closeEvent(event);
}
