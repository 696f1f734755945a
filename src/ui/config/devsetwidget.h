#pragma once
// The base of every wizard step and every layer page. A page has an id (the step
// number 1-4, or the layer's protocol number 5-13), may scroll an inner panel of a
// preferred ("suitable") height, and hands its record over (outputData) each time it
// is hidden after its first show. checkInput says whether what the operator typed can
// be stored; on a failure it names the field and puts the focus on it.

#include <QScrollArea>
#include <QString>
#include <QVariant>

class QLayout;

class DevSetWidget : public QScrollArea {
    Q_OBJECT
public:
    DevSetWidget(int id, QWidget* parent = nullptr, bool scroll = false);

    void setDevID(int id) { m_id = id; }
    int getDevID() const { return m_id; }
    // The page's title: the protocol name of its id ("Ethernet" for 5).
    QString getName() const;

    // Stores h as the suitable height, fixes the inner panel to it and emits heightChanged.
    void setStbHeight(int h);
    // A layer page's form: 30 pixels a row, laid out in the inner panel.
    void setScrollLayout(QLayout* layout, int rows);
    QWidget* innerPanel() const { return m_inner; }
    bool entered() const { return m_entered; }

    virtual void EnterIn() {}
    virtual void LeaveOut() {}
    virtual int suitableHeight() const { return m_height; }
    // The height the page takes to show its whole form without a bar: the form's
    // suitable height and the frame and margins around it.
    int wholeHeight() const;
    virtual QVariant resultData() { return QVariant(); }
    virtual void setData(const QVariant&) {}
    // How many users the device runs, given after setData: a page whose record
    // steps a value over the users whatever is chosen shows what each one sends.
    virtual void setUserCount(int) {}
    // The base checks every field of the page that can check itself (FieldCheck),
    // in creation order, skipping disabled widgets.
    // On a failure err holds the message and the bad field has the focus.
    virtual bool checkInput(QString& err);

    void setVisible(bool visible) override;

signals:
    void outputData(int id, QVariant var);
    void heightChanged(int id, int h);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Reports a bad field: the message goes to err, the focus to the field. Returns false.
    static bool refuse(QWidget* field, const QString& message, QString& err);

private:
    // Raises the suitable height, when shown or when a row appears, to what the form's
    // layout asks for (a note, an editor, margins the rows of 30 pixels were not
    // counted for): the panel is fixed to it, and a panel shorter than its form hid
    // its last rows under a bar or squeezed them.
    void growToForm();

    int m_id;
    QWidget* m_inner = nullptr;
    int m_height = 480;
    bool m_entered = false;
};
