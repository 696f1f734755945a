#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QPixmap>

class QAbstractButton;
class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// The icon-font service: draws glyphs of the embedded icon font on labels, buttons and
// pixmaps, and styles navigation buttons whose glyph darkens on hover. One shared instance.
class IconHelper : public QObject
{
    Q_OBJECT
public:
    static IconHelper *Instance();
    explicit IconHelper(QObject *parent = nullptr);
    ~IconHelper() override;

    // The font the glyphs are drawn with (its point size is the last one used).
    QFont font() const { return glyphFont; }

    void setIcon(QLabel *label, QChar glyph, quint32 size = 9);
    void setIcon(QAbstractButton *button, QChar glyph, quint32 size = 9);
    QPixmap getPixmap(const QString &color, QChar glyph, quint32 size = 9,
                      quint32 pixmapWidth = 10, quint32 pixmapHeight = 10);
    QPixmap getPixmap(QToolButton *button, bool normal);

    static void setStyle(QWidget *widget, const QString &side = "left", int borderWidth = 3,
                         const QString &borderColor = "#029FEA",
                         const QString &normalBackground = "#292F38",
                         const QString &darkBackground = "#1D2025",
                         const QString &normalForeground = "#54626F",
                         const QString &darkForeground = "#FDFDFD");
    void setStyle(QWidget *widget, QList<QToolButton *> buttons, QList<int> glyphCodes,
                  quint32 glyphSize = 9, quint32 pixmapWidth = 10, quint32 pixmapHeight = 10,
                  const QString &side = "left", int borderWidth = 3,
                  const QString &borderColor = "#029FEA",
                  const QString &normalBackground = "#292F38",
                  const QString &darkBackground = "#1D2025",
                  const QString &normalForeground = "#54626F",
                  const QString &darkForeground = "#FDFDFD");
    void setStyle(QFrame *frame, QList<QToolButton *> buttons, QList<int> glyphCodes,
                  quint32 glyphSize = 9, quint32 pixmapWidth = 10, quint32 pixmapHeight = 10,
                  const QString &normalBackground = "#2FC5A2",
                  const QString &darkBackground = "#3EA7E9",
                  const QString &normalForeground = "#EEEEEE",
                  const QString &darkForeground = "#FFFFFF");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void registerButtons(QList<QToolButton *> buttons, const QList<int> &glyphCodes,
                         quint32 glyphSize, quint32 pixmapWidth, quint32 pixmapHeight,
                         const QString &normalForeground, const QString &darkForeground);

    static IconHelper *self;

    QFont glyphFont;
    QList<QToolButton *> navButtons;
    QList<QPixmap> normalPixmaps;
    QList<QPixmap> darkPixmaps;
};
