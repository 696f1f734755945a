#pragma once

#include <QDialog>

class DialogCountdown;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

// The kit's frameless message dialog: information, question and error, with an optional
// auto-close countdown. Information and error boxes share one instance (Instance()).
class QUIMessageBox : public QDialog
{
    Q_OBJECT
public:
    // Result codes: OK, and Cancel or the title bar's close button.
    enum { ResultOk = 0x4000, ResultCancel = 0x10000 };

    static QUIMessageBox *Instance();
    explicit QUIMessageBox(QWidget *parent = nullptr);
    ~QUIMessageBox() override;

    // Read access for callers and tests.
    QLabel *titleLabel() const { return labTitle; }
    QLabel *timeLabel() const { return labTime; }
    QLabel *infoLabel() const { return labInfo; }
    QLabel *iconLabel() const { return labIco; }
    QLabel *pictureLabel() const { return labIcoMain; }
    QPushButton *okButton() const { return btnOk; }
    QPushButton *cancelButton() const { return btnCancel; }
    QPushButton *closeButton() const { return btnMenu_Close; }
    int closeSeconds() const;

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
    void setMessage(const QString &msg, int type, int closeSec = 0);

private:
    friend class QUIWidget;
    // Countdown reset and the picture/title/Cancel of a message kind (0 info, 1 question, 2 error).
    void startCountdown(int seconds);
    void applyKind(int type);

    static QUIMessageBox *self;

    QVBoxLayout *verticalLayout1 = nullptr;
    QWidget *widgetTitle = nullptr;
    QHBoxLayout *horizontalLayout3 = nullptr;
    QLabel *labIco = nullptr;
    QLabel *labTitle = nullptr;
    QLabel *labTime = nullptr;
    QWidget *widgetMenu = nullptr;
    QHBoxLayout *horizontalLayout4 = nullptr;
    QPushButton *btnMenu_Close = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *verticalLayout2 = nullptr;
    QFrame *frame = nullptr;
    QVBoxLayout *verticalLayout4 = nullptr;
    QHBoxLayout *horizontalLayout1 = nullptr;
    QLabel *labIcoMain = nullptr;
    QSpacerItem *horizontalSpacer1 = nullptr;
    QLabel *labInfo = nullptr;
    QHBoxLayout *horizontalLayout2 = nullptr;
    QSpacerItem *horizontalSpacer2 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    DialogCountdown *countdown = nullptr;
};
