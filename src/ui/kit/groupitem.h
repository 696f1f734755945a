#pragma once
// One selectable cell of a GroupWidget: a group box titled by its position, red when selected.
#include <QGroupBox>

class GroupItem : public QGroupBox
{
    Q_OBJECT
public:
    GroupItem();

    void setSelect(bool select);
    bool isSelect() const { return selected; }
    int curIndex() const { return index; }
    void setIndex(int i) { index = i; }
    virtual QString titleText();

signals:
    void selectIt();

public slots:
    void onSelect(bool select);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool selected = false;
    int index = 0;
};
