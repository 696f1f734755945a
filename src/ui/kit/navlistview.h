#pragma once
// Tree view for NavModel trees. The display settings are read by NavDelegate when it is
// installed; the setters only store (the owner repaints when it wants to).
#include <QColor>
#include <QTreeView>

class NavListView : public QTreeView
{
    Q_OBJECT
public:
    enum IcoStyle {
        IcoStyle_Cross = 0,    // plus / minus marker
        IcoStyle_Triangle = 1, // right / down triangle
    };
    Q_ENUM(IcoStyle)

    explicit NavListView(QWidget* parent = nullptr);

    // The width that shows every expanded node whole, with the frame.
    int contentWidth() const;

    bool getInfoVisible() const { return infoVisible; }
    bool getLineVisible() const { return lineVisible; }
    bool getIcoColorBg() const { return icoColorBg; }
    IcoStyle getIcoStyle() const { return icoStyle; }
    QColor getColorLine() const { return colorLine; }
    QColor getColorBgNormal() const { return colorBgNormal; }
    QColor getColorBgSelected() const { return colorBgSelected; }
    QColor getColorBgHover() const { return colorBgHover; }
    QColor getColorTextNormal() const { return colorTextNormal; }
    QColor getColorTextSelected() const { return colorTextSelected; }
    QColor getColorTextHover() const { return colorTextHover; }

public slots:
    // Rebuilds the NavModel shown: every node deleted, updateData(nullptr), reset.
    void refresh();
    void setInfoVisible(bool infoVisible);
    void setLineVisible(bool lineVisible);
    void setIcoColorBg(bool icoColorBg);
    void setIcoStyle(NavListView::IcoStyle style);
    void setColorLine(QColor colorLine);
    void setColorBg(QColor colorBgNormal, QColor colorBgSelected, QColor colorBgHover);
    void setColorText(QColor colorTextNormal, QColor colorTextSelected, QColor colorTextHover);

private:
    bool infoVisible = true;
    bool lineVisible = true;
    bool icoColorBg = false;
    IcoStyle icoStyle = IcoStyle_Cross;
    QColor colorLine{214, 216, 224};
    QColor colorBgNormal{239, 241, 250};
    QColor colorBgSelected{133, 153, 216};
    QColor colorBgHover{209, 216, 240};
    QColor colorTextNormal{58, 58, 58};
    QColor colorTextSelected{255, 255, 255};
    QColor colorTextHover{59, 59, 59};
};
