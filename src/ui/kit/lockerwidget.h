#pragma once
// Accordion: sections with a header button each, at most one open. Opening a section
// gives it the height that the headers leave free.
#include <QPointer>
#include <QVector>
#include <QWidget>

class LockerButton;
class QVBoxLayout;

class LockerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LockerWidget(QWidget* parent = nullptr);

    // Appends a closed section; the accordion owns the widget from then on.
    void addItem(const QString& title, QWidget* widget);
    // Appends a stretch so that the sections stay at the top.
    void addStrech(int stretch);
    // Deletes every section (button and widget) and removes every stretch.
    void remeveAll();
    // Takes the section at position index (in the order of addItem) out of the accordion.
    // Its header is deleted; its widget is hidden and returned, still a child of the
    // accordion until the caller reparents it. Null for a position out of range.
    QWidget* removeItem(int index);

    int count() const { return sections.size(); }
    // The height the headers leave free: what an opened section gets.
    int freeHeight() const;
    LockerButton* button(int index) const;
    QWidget* widget(int index) const;

    using QWidget::setVisible;
    void setVisible(LockerButton* button, bool visible);
    void setHeight(LockerButton* button, int height);

signals:
    void activeItem(QWidget* w);
    void changeHeight(QWidget* w, int h);

public slots:
    void onButtonClick(bool checked);

private:
    struct Section {
        LockerButton* button;
        QPointer<QWidget> widget;
    };
    int find(const LockerButton* button) const;

    QVector<Section> sections;
    QVBoxLayout* mainLayout;
};
