#include "ui/kit/iconhelper.h"

#include "ui/kit/kitresources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QToolButton>

IconHelper *IconHelper::self = nullptr;

IconHelper *IconHelper::Instance()
{
    if (!self) {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        if (!self)
            self = new IconHelper;
    }
    return self;
}

IconHelper::IconHelper(QObject *) : QObject(qApp)
{
    initKitResources();
    const int fontId = QFontDatabase::addApplicationFont(":/image/fontawesome-webfont.ttf");
    const QStringList families =
        fontId < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(fontId);
    if (!families.isEmpty())
        glyphFont = QFont(families.first());
    else
        qDebug() << "load fontawesome-webfont.ttf error";
}

IconHelper::~IconHelper() = default;

void IconHelper::setIcon(QLabel *label, QChar glyph, quint32 size)
{
    glyphFont.setPointSize(int(size));
    label->setFont(glyphFont);
    label->setText(glyph);
}

void IconHelper::setIcon(QAbstractButton *button, QChar glyph, quint32 size)
{
    glyphFont.setPointSize(int(size));
    button->setFont(glyphFont);
    button->setText(glyph);
}

QPixmap IconHelper::getPixmap(const QString &color, QChar glyph, quint32 size,
                              quint32 pixmapWidth, quint32 pixmapHeight)
{
    QPixmap pix{int(pixmapWidth), int(pixmapHeight)};
    pix.fill(Qt::transparent);
    QPainter painter(&pix);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(QColor(color));
    painter.setBrush(QColor(color));
    glyphFont.setPointSize(int(size));
    painter.setFont(glyphFont);
    painter.drawText(pix.rect(), Qt::AlignCenter, glyph);
    painter.end();
    return pix;
}

QPixmap IconHelper::getPixmap(QToolButton *button, bool normal)
{
    const int index = navButtons.indexOf(button);
    if (index < 0)
        return QPixmap();
    return normal ? normalPixmaps.at(index) : darkPixmaps.at(index);
}

static QString navRules(const QString &side, int borderWidth, const QString &borderColor,
                        const QString &normalBackground, const QString &darkBackground,
                        const QString &normalForeground, const QString &darkForeground)
{
    QString border;
    if (side == "top")
        border = QString("border-width:%1px 0px 0px 0px;padding:%1px %2px %2px %2px;");
    else if (side == "right")
        border = QString("border-width:0px %1px 0px 0px;padding:%2px %1px %2px %2px;");
    else if (side == "bottom")
        border = QString("border-width:0px 0px %1px 0px;padding:%2px %2px %1px %2px;");
    else if (side == "left")
        border = QString("border-width:0px 0px 0px %1px;padding:%2px %2px %2px %1px;");
    if (!border.isEmpty())
        border = border.arg(borderWidth).arg(borderWidth * 2);

    QString rules;
    rules += QString("QWidget[flag=\"%1\"] QAbstractButton{border-style:none;border-radius:0px;"
                     "padding:5px;color:%2;background:%3;}")
                 .arg(side, normalForeground, normalBackground);
    rules += QString("QWidget[flag=\"%1\"] QAbstractButton:hover,QWidget[flag=\"%1\"] "
                     "QAbstractButton:pressed,QWidget[flag=\"%1\"] QAbstractButton:checked{"
                     "border-style:solid;%2border-color:%3;color:%4;background:%5;}")
                 .arg(side, border, borderColor, darkForeground, darkBackground);
    return rules;
}

static QString toolButtonRules(const QString &normalBackground, const QString &darkBackground,
                               const QString &normalForeground, const QString &darkForeground)
{
    QString rules = "QToolButton{border-width:0px;}";
    rules += QString("QToolButton{background-color:%1;color:%2;}")
                 .arg(normalBackground, normalForeground);
    rules += QString("QToolButton:hover,QToolButton:pressed,QToolButton:checked{"
                     "background-color:%1;color:%2;}")
                 .arg(darkBackground, darkForeground);
    return rules;
}

void IconHelper::setStyle(QWidget *widget, const QString &side, int borderWidth,
                          const QString &borderColor, const QString &normalBackground,
                          const QString &darkBackground, const QString &normalForeground,
                          const QString &darkForeground)
{
    widget->setStyleSheet(navRules(side, borderWidth, borderColor, normalBackground,
                                   darkBackground, normalForeground, darkForeground));
}

void IconHelper::setStyle(QWidget *widget, QList<QToolButton *> buttons, QList<int> glyphCodes,
                          quint32 glyphSize, quint32 pixmapWidth, quint32 pixmapHeight,
                          const QString &side, int borderWidth, const QString &borderColor,
                          const QString &normalBackground, const QString &darkBackground,
                          const QString &normalForeground, const QString &darkForeground)
{
    if (buttons.isEmpty() || buttons.size() != glyphCodes.size())
        return;
    QString rules = navRules(side, borderWidth, borderColor, normalBackground, darkBackground,
                             normalForeground, darkForeground);
    rules += QString("QWidget#%1{background:%2;}").arg(widget->objectName(), normalBackground);
    rules += toolButtonRules(normalBackground, darkBackground, normalForeground, darkForeground);
    widget->setStyleSheet(rules);
    registerButtons(buttons, glyphCodes, glyphSize, pixmapWidth, pixmapHeight, normalForeground,
                    darkForeground);
}

void IconHelper::setStyle(QFrame *frame, QList<QToolButton *> buttons, QList<int> glyphCodes,
                          quint32 glyphSize, quint32 pixmapWidth, quint32 pixmapHeight,
                          const QString &normalBackground, const QString &darkBackground,
                          const QString &normalForeground, const QString &darkForeground)
{
    if (buttons.isEmpty() || buttons.size() != glyphCodes.size())
        return;
    frame->setStyleSheet(
        toolButtonRules(normalBackground, darkBackground, normalForeground, darkForeground));
    registerButtons(buttons, glyphCodes, glyphSize, pixmapWidth, pixmapHeight, normalForeground,
                    darkForeground);
}

void IconHelper::registerButtons(QList<QToolButton *> buttons, const QList<int> &glyphCodes,
                                 quint32 glyphSize, quint32 pixmapWidth, quint32 pixmapHeight,
                                 const QString &normalForeground, const QString &darkForeground)
{
    for (int i = 0; i < buttons.size(); ++i) {
        QToolButton *button = buttons.at(i);
        const QChar glyph(glyphCodes.at(i));
        QPixmap normal = getPixmap(normalForeground, glyph, glyphSize, pixmapWidth, pixmapHeight);
        QPixmap dark = getPixmap(darkForeground, glyph, glyphSize, pixmapWidth, pixmapHeight);
        button->setIcon(QIcon(normal));
        button->setIconSize(QSize(int(pixmapWidth), int(pixmapHeight)));
        button->installEventFilter(this);
        // Forget a destroyed button, so a later one at the same address is not mistaken for it.
        connect(button, &QObject::destroyed, this, [this](QObject *gone) {
            for (int j = navButtons.size() - 1; j >= 0; --j) {
                if (static_cast<QObject *>(navButtons.at(j)) == gone) {
                    navButtons.removeAt(j);
                    normalPixmaps.removeAt(j);
                    darkPixmaps.removeAt(j);
                }
            }
        });
        navButtons << button;
        normalPixmaps << normal;
        darkPixmaps << dark;
    }
}

bool IconHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (QToolButton *button = qobject_cast<QToolButton *>(watched)) {
        const int index = navButtons.indexOf(button);
        if (index >= 0) {
            if (event->type() == QEvent::Enter)
                button->setIcon(QIcon(darkPixmaps.at(index)));
            else if (event->type() == QEvent::Leave)
                button->setIcon(QIcon(button->isChecked() ? darkPixmaps.at(index)
                                                          : normalPixmaps.at(index)));
        }
    }
    return QObject::eventFilter(watched, event);
}
