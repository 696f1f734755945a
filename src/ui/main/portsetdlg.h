#pragma once
// Asks for a remote host (address, user, password, port) to add to the device tree.

#include <QDialog>
#include <QVariant>

class QLineEdit;
class QPushButton;

class PortSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit PortSetDlg(QWidget* parent = nullptr);

    // The typed host as a "tHostSet"; a port that is no decimal number is 0.
    QVariant resultData() const;

    QLineEdit* addressEdit() const { return m_address; }
    QLineEdit* userEdit() const { return m_user; }
    QLineEdit* passwordEdit() const { return m_password; }
    QLineEdit* portEdit() const { return m_port; }
    QPushButton* defaultButton() const { return m_default; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

public slots:
    // Refuses, with the dialog left open, a text longer than its field.
    void onAccept(bool = false);
    void onCancel(bool = false);
    void onDefault(bool = false);

private:
    QLineEdit* m_address;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_port;
    QPushButton* m_default;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
