#pragma once

#include <QDialog>

class QComboBox;
class DialogCountdown;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

// The kit's frameless prompt for one value: typed (optionally as a password) or chosen
// from a list, with the message box's title bar, countdown and dragging.
class QUIInputBox : public QDialog
{
    Q_OBJECT
public:
    // Result codes: OK, and Cancel or the title bar's close button.
    enum { ResultOk = 0x400, ResultCancel = 0x400000 };

    static QUIInputBox *Instance();
    explicit QUIInputBox(QWidget *parent = nullptr);
    ~QUIInputBox() override;

    QString getValue() const { return value; }

    // Read access for callers and tests.
    QLabel *titleLabel() const { return labTitle; }
    QLabel *timeLabel() const { return labTime; }
    QLabel *infoLabel() const { return labInfo; }
    QLabel *iconLabel() const { return labIco; }
    QLineEdit *lineEdit() const { return txtValue; }
    QComboBox *comboBox() const { return cboxValue; }
    QPushButton *okButton() const { return btnOk; }
    QPushButton *cancelButton() const { return btnCancel; }
    QPushButton *closeButton() const { return btnMenu_Close; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public slots:
    void initControl();
    void initForm();
    void checkSec();

private slots:
    void on_btnOk_clicked();
    void on_btnMenu_Close_clicked();

public slots:
    void setIconMain(QChar str, quint32 size = 9);
    // type 0: a line edit (defaultValue is its placeholder); type 1: a list of the
    // "|"-separated parts of defaultValue.
    void setParameter(const QString &title, int type = 0, int closeSec = 0,
                      QString defaultValue = QString(), bool pwd = false);

private:
    static QUIInputBox *self;

    QVBoxLayout *verticalLayout1 = nullptr;
    QWidget *widgetTitle = nullptr;
    QHBoxLayout *horizontalLayout1 = nullptr;
    QLabel *labIco = nullptr;
    QLabel *labTitle = nullptr;
    QLabel *labTime = nullptr;
    QWidget *widgetMenu = nullptr;
    QHBoxLayout *horizontalLayout2 = nullptr;
    QPushButton *btnMenu_Close = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *verticalLayout2 = nullptr;
    QFrame *frame = nullptr;
    QVBoxLayout *verticalLayout3 = nullptr;
    QLabel *labInfo = nullptr;
    QLineEdit *txtValue = nullptr;
    QComboBox *cboxValue = nullptr;
    QHBoxLayout *lay = nullptr;
    QSpacerItem *horizontalSpacer2 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    DialogCountdown *countdown = nullptr;
    QString value;
};
