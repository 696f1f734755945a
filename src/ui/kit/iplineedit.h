#pragma once
// IPv4 address editor: four octet fields inside one read-only line edit; typing flows
// from field to field.
#include <QLineEdit>

class IPLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit IPLineEdit(QWidget* parent = nullptr);

    // The four octets joined with "." (an empty octet gives an empty part).
    QString text() const;
    QString getIpAddress() const;
    // Fills the octets from a dotted quad; anything else warns and changes nothing.
    void setText(const QString& text);
    static bool isTextValid(const QString& text);
    int getIndex(QLineEdit* edit) const;
    QLineEdit* octet(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* octets[4];
};
