#include "ui/kit/quiwidget.h"

#include "ui/kit/iconhelper.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/quiinputbox.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/windowdrag.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

QList<QUIWidget::StyleInfo> QUIWidget::styles()
{
    static const QList<StyleInfo> table = {
        {Style_Silvery, QString::fromUtf8("银色"), ":/qss/silvery.css"},
        {Style_Blue, QString::fromUtf8("蓝色"), ":/qss/blue.css"},
        {Style_LightBlue, QString::fromUtf8("浅蓝色"), ":/qss/lightblue.css"},
        {Style_DarkBlue, QString::fromUtf8("深蓝色"), ":/qss/darkblue.css"},
        {Style_Gray, QString::fromUtf8("灰色"), ":/qss/gray.css"},
        {Style_LightGray, QString::fromUtf8("浅灰色"), ":/qss/lightgray.css"},
        {Style_DarkGray, QString::fromUtf8("深灰色"), ":/qss/darkgray.css"},
        {Style_Black, QString::fromUtf8("黑色"), ":/qss/black.css"},
        {Style_LightBlack, QString::fromUtf8("浅黑色"), ":/qss/lightblack.css"},
        {Style_DarkBlack, QString::fromUtf8("深黑色"), ":/qss/darkblack.css"},
        {Style_PSBlack, QString::fromUtf8("PS黑色"), ":/qss/psblack.css"},
        {Style_FlatBlack, QString::fromUtf8("黑色扁平"), ":/qss/flatblack.css"},
        {Style_FlatWhite, QString::fromUtf8("白色扁平"), ":/qss/flatwhite.css"},
    };
    return table;
}

// ---------------------------------------------------------------- message boxes

void QUIWidget::showMessageBoxInfo(const QString &info, int closeSec)
{
    QUIMessageBox *box = QUIMessageBox::Instance();
    box->setMessage(info, 0, closeSec);
    box->show();
}

void QUIWidget::showMessageBoxError(const QString &info, int closeSec)
{
    QUIMessageBox *box = QUIMessageBox::Instance();
    box->setMessage(info, 2, closeSec);
    box->show();
}

int QUIWidget::showMessageBoxQuestion(const QString &info)
{
    QUIMessageBox box;
    box.setMessage(info, 1, 0);
    return box.exec();
}

QString QUIWidget::showInputBox(bool &ok, const QString &title, int type, int closeSec,
                                QString defaultValue, bool pwd)
{
    QUIInputBox input;
    input.setParameter(title, type, closeSec, defaultValue, pwd);
    const int result = input.exec();
    ok = result == QUIInputBox::ResultOk;
    return input.getValue();
}

// ---------------------------------------------------------------- styles

bool QUIWidget::readQss(const QString &qssFile, QString &qss)
{
    QFile file(qssFile);
    if (!file.open(QFile::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    const int nul = data.indexOf('\0');
    qss = QString::fromLatin1(nul < 0 ? data : data.left(nul));
    return true;
}

static void applySheet(const QString &qss, const QColor &paletteColor)
{
    qApp->setPalette(QPalette(paletteColor));
    qApp->setStyleSheet(qss);
}

bool QUIWidget::setStyle(Style style)
{
    QString qssFile = ":/qss/blue.css";
    for (const StyleInfo &row : styles())
        if (row.style == style)
            qssFile = row.qssFile;
    QString qss;
    if (!readQss(qssFile, qss))
        return false;
    applySheet(qss, QColor(qss.mid(20, 7)));
    return true;
}

bool QUIWidget::setStyle(const QString &qssFile, QString &paletteColor, QString &textColor)
{
    QString qss;
    if (!readQss(qssFile, qss))
        return false;
    paletteColor = qss.mid(20, 7);
    textColor = qss.mid(49, 7);
    applySheet(qss, QColor(paletteColor));
    return true;
}

bool QUIWidget::setStyle(const QString &qssFile, QString &textColor, QString &panelColor,
                         QString &borderColor, QString &normalColorStart, QString &normalColorEnd,
                         QString &darkColorStart, QString &darkColorEnd, QString &highColor)
{
    QString qss;
    if (!readQss(qssFile, qss))
        return false;
    getQssColor(qss, textColor, panelColor, borderColor, normalColorStart, normalColorEnd,
                darkColorStart, darkColorEnd, highColor);
    applySheet(qss, QColor(panelColor));
    return true;
}

void QUIWidget::getQssColor(const QString &qss, QString &textColor, QString &panelColor,
                            QString &borderColor, QString &normalColorStart,
                            QString &normalColorEnd, QString &darkColorStart,
                            QString &darkColorEnd, QString &highColor)
{
    const struct {
        const char *marker;
        QString *out;
    } items[] = {{"TextColor:", &textColor},
                 {"PanelColor:", &panelColor},
                 {"BorderColor:", &borderColor},
                 {"NormalColorStart:", &normalColorStart},
                 {"NormalColorEnd:", &normalColorEnd},
                 {"DarkColorStart:", &darkColorStart},
                 {"DarkColorEnd:", &darkColorEnd},
                 {"HighColor:", &highColor}};
    for (const auto &item : items) {
        const QString marker = QString::fromLatin1(item.marker);
        const int at = qss.indexOf(marker);
        if (at >= 0)
            *item.out = qss.mid(at + marker.size(), 7);
    }
}

void QUIWidget::changeStyle()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString text = action->text();
    for (const StyleInfo &row : styles()) {
        if (row.menuText == text) {
            // Report only a sheet that was really applied.
            if (setStyle(row.style))
                emit changeStyle(row.qssFile);
            return;
        }
    }
}

// ---------------------------------------------------------------- window shell

QUIWidget::QUIWidget(QWidget *parent) : QDialog(parent)
{
    alignment = Qt::Alignment();
    normalGeometry = QRect();
    title.clear();
    initControl();
    initForm();
}

QUIWidget::~QUIWidget()
{
    delete widgetMain;
}

void QUIWidget::initControl()
{
    setObjectName("QUIWidget");
    resize(900, 750);
    verticalLayout1 = new QVBoxLayout(this);
    verticalLayout1->setSpacing(0);
    verticalLayout1->setObjectName("verticalLayout1");
    verticalLayout1->setContentsMargins(1, 1, 1, 1);

    widgetMain = new QWidget(this);
    widgetMain->setObjectName("widgetMain");
    widgetMain->setStyleSheet(QString());
    verticalLayout2 = new QVBoxLayout(widgetMain);
    verticalLayout2->setSpacing(0);
    verticalLayout2->setObjectName("verticalLayout2");
    verticalLayout2->setContentsMargins(0, 0, 0, 0);

    widgetTitle = new QWidget(widgetMain);
    widgetTitle->setObjectName("widgetTitle");
    widgetTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widgetTitle->setMinimumSize(QSize(0, 30));
    horizontalLayout4 = new QHBoxLayout(widgetTitle);
    horizontalLayout4->setSpacing(0);
    horizontalLayout4->setObjectName("horizontalLayout4");
    horizontalLayout4->setContentsMargins(0, 0, 0, 0);

    labIco = new QLabel(widgetTitle);
    labIco->setObjectName("labIco");
    labIco->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    labIco->setMinimumSize(QSize(30, 0));
    labIco->setAlignment(Qt::AlignCenter);
    horizontalLayout4->addWidget(labIco);

    labTitle = new QLabel(widgetTitle);
    labTitle->setObjectName("labTitle");
    labTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    labTitle->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout4->addWidget(labTitle);

    widgetMenu = new QWidget(widgetTitle);
    widgetMenu->setObjectName("widgetMenu");
    widgetMenu->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    horizontalLayout = new QHBoxLayout(widgetMenu);
    horizontalLayout->setSpacing(0);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    btnMenu = new QToolButton(widgetMenu);
    btnMenu->setObjectName("btnMenu");
    btnMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    btnMenu->setMinimumSize(QSize(30, 0));
    btnMenu->setMaximumSize(QSize(30, 16777215));
    btnMenu->setFocusPolicy(Qt::NoFocus);
    btnMenu->setPopupMode(QToolButton::InstantPopup);
    horizontalLayout->addWidget(btnMenu);

    auto makeButton = [this](const char *name, QSizePolicy::Policy horizontal) {
        auto *button = new QPushButton(widgetMenu);
        button->setObjectName(name);
        button->setSizePolicy(horizontal, QSizePolicy::Expanding);
        button->setMinimumSize(QSize(30, 0));
        button->setMaximumSize(QSize(30, 16777215));
        button->setCursor(QCursor(Qt::ArrowCursor));
        button->setFocusPolicy(Qt::NoFocus);
        horizontalLayout->addWidget(button);
        return button;
    };
    btnMenu_Min = makeButton("btnMenu_Min", QSizePolicy::Minimum);
    btnMenu_Max = makeButton("btnMenu_Max", QSizePolicy::Fixed);
    btnMenu_Close = makeButton("btnMenu_Close", QSizePolicy::Fixed);

    horizontalLayout4->addWidget(widgetMenu);
    verticalLayout2->addWidget(widgetTitle);

    widget = new QWidget(widgetMain);
    widget->setObjectName("widget");
    verticalLayout3 = new QVBoxLayout(widget);
    verticalLayout3->setSpacing(0);
    verticalLayout3->setObjectName("verticalLayout3");
    verticalLayout3->setContentsMargins(0, 0, 0, 0);
    verticalLayout2->addWidget(widget);
    verticalLayout1->addWidget(widgetMain);

    connect(btnMenu_Min, SIGNAL(clicked(bool)), this, SLOT(on_btnMenu_Min_clicked()));
    connect(btnMenu_Max, SIGNAL(clicked(bool)), this, SLOT(on_btnMenu_Max_clicked()));
    connect(btnMenu_Close, SIGNAL(clicked(bool)), this, SLOT(on_btnMenu_Close_clicked()));
}

void QUIWidget::initForm()
{
    setIconMain(QUIConfig::IconMain, 11);
    setIcon(Widget_Menu, QUIConfig::IconMenu, 9);
    setIcon(Widget_Min, QUIConfig::IconMin, 9);
    setIcon(Widget_Normal, QUIConfig::IconNormal, 9);
    setIcon(Widget_Close, QUIConfig::IconClose, 9);

    maximised = false;
    normalGeometry = geometry();
    setProperty("form", true);
    widgetTitle->setProperty("form", "title");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);

    title = "QUI Demo";
    alignment = Qt::AlignLeft | Qt::AlignVCenter;
    minHide = false;
    mainWidget = nullptr;
    btnMenu->setVisible(false);

    installEventFilter(this);
    widgetTitle->installEventFilter(this);

    for (const StyleInfo &row : styles()) {
        auto *action = new QAction(row.menuText, this);
        btnMenu->addAction(action);
        connect(action, SIGNAL(triggered(bool)), this, SLOT(changeStyle()));
    }
}

void QUIWidget::setIcon(QUIWidget::Widget which, QChar str, quint32 size)
{
    switch (which) {
    case Widget_Icon:
        setIconMain(str, size);
        break;
    case Widget_Menu:
        QUIConfig::IconMenu = str;
        IconHelper::Instance()->setIcon(btnMenu, str, size);
        break;
    case Widget_Min:
        QUIConfig::IconMin = str;
        IconHelper::Instance()->setIcon(btnMenu_Min, str, size);
        break;
    case Widget_Max:
        QUIConfig::IconMax = str;
        IconHelper::Instance()->setIcon(btnMenu_Max, str, size);
        break;
    case Widget_Normal:
        QUIConfig::IconNormal = str;
        IconHelper::Instance()->setIcon(btnMenu_Max, str, size);
        break;
    case Widget_Close:
        QUIConfig::IconClose = str;
        IconHelper::Instance()->setIcon(btnMenu_Close, str, size);
        break;
    }
}

void QUIWidget::setIconMain(QChar str, quint32 size)
{
    QUIConfig::IconMain = str;
    IconHelper::Instance()->setIcon(labIco, str, size);
    QUIMessageBox::Instance()->setIconMain(str, size);
    QUIInputBox::Instance()->setIconMain(str, size);
}

void QUIWidget::setPixmap(QUIWidget::Widget which, const QString &file, const QSize &size)
{
    switch (which) {
    case Widget_Icon: {
        QPixmap pix(file);
        labIco->setPixmap(pix.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation));
        break;
    }
    case Widget_Menu:
        btnMenu->setIcon(QIcon(file));
        break;
    case Widget_Min:
        btnMenu_Min->setIcon(QIcon(file));
        break;
    case Widget_Max:
        btnMenu_Max->setIcon(QIcon(file));
        break;
    case Widget_Close:
        btnMenu_Close->setIcon(QIcon(file));
        break;
    case Widget_Normal:
        break;
    }
}

void QUIWidget::setVisible(QUIWidget::Widget which, bool visible)
{
    switch (which) {
    case Widget_Icon: labIco->setVisible(visible); break;
    case Widget_Menu: btnMenu->setVisible(visible); break;
    case Widget_Min: btnMenu_Min->setVisible(visible); break;
    case Widget_Max: btnMenu_Max->setVisible(visible); break;
    case Widget_Close: btnMenu_Close->setVisible(visible); break;
    case Widget_Normal: break;
    }
}

void QUIWidget::setOnlyCloseBtn()
{
    btnMenu->setVisible(false);
    btnMenu_Min->setVisible(false);
    btnMenu_Max->setVisible(false);
}

void QUIWidget::setTitleHeight(int height)
{
    widgetTitle->setFixedHeight(height);
}

void QUIWidget::setBtnWidth(int width)
{
    labIco->setFixedWidth(width);
    btnMenu->setFixedWidth(width);
    btnMenu_Min->setFixedWidth(width);
    btnMenu_Max->setFixedWidth(width);
    btnMenu_Close->setFixedWidth(width);
}

void QUIWidget::setTitle(const QString &text)
{
    if (title == text)
        return;
    title = text;
    labTitle->setText(text);
    setWindowTitle(labTitle->text());
}

void QUIWidget::setAlignment(Qt::Alignment align)
{
    if (alignment == align)
        return;
    alignment = align;
    labTitle->setAlignment(align);
}

void QUIWidget::setMinHide(bool hide)
{
    minHide = hide;
}

void QUIWidget::setMainWidget(QWidget *main)
{
    if (mainWidget || !main)
        return;
    verticalLayout3->addWidget(main);
    setMinimumSize(main->width(), main->height() + widgetTitle->height());
    mainWidget = main;
}

void QUIWidget::on_btnMenu_Min_clicked()
{
    if (minHide)
        hide();
    else
        showMinimized();
}

void QUIWidget::on_btnMenu_Max_clicked()
{
    if (maximised) {
        setGeometry(normalGeometry);
        IconHelper::Instance()->setIcon(btnMenu_Max, QUIConfig::IconNormal, 9);
    } else {
        normalGeometry = geometry();
        QScreen *screen = QGuiApplication::primaryScreen();
        setGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768));
        IconHelper::Instance()->setIcon(btnMenu_Max, QUIConfig::IconMax, 9);
    }
    maximised = !maximised;
}

void QUIWidget::on_btnMenu_Close_clicked()
{
    // Closes this window only: the process belongs to whoever opened it.
    emit closing();
    close();
}

bool QUIWidget::eventFilter(QObject *watched, QEvent *event)
{
    static bool mousePressed = false;
    static QPoint mousePoint;
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (!btnMenu_Max->isHidden()) {
            on_btnMenu_Max_clicked();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (dragWindow(this, event, mousePressed, mousePoint, !maximised))
        return true;
    return QObject::eventFilter(watched, event);
}
