#pragma once
// The PPPoE layer page: the authentication (kind, user name, password), the header
// fields of the first message and up to 16 discovery tags.

#include "protocols/pppoeset.h"
#include "ui/config/devsetwidget.h"
#include "ui/config/magicoptionmodel.h"

class AutoField;
class CodeCombo;
class NumberEdit;
class QButtonGroup;
class QLineEdit;
class TableBox;

class PppoeSet : public DevSetWidget {
    Q_OBJECT
public:
    explicit PppoeSet(QWidget* parent = nullptr);

    QVariant resultData() override;
    void setData(const QVariant& var) override;
    bool checkInput(QString& err) override;

    MagicOptionModel* tagModel() { return &m_tags; }
    TableBox* tagBox() const { return m_box; }
    QButtonGroup* authGroup() const { return m_auth; }

public slots:
    void onAddOpt(bool);
    void onDelOpt(bool);

signals:
    void refused(const QString& message);

private:
    tPPPoESet m_rec;  // the record as handed over: what the page does not show stays
    QString m_shownName;
    QString m_shownPassword;
    NumberEdit* m_version;
    NumberEdit* m_type;
    CodeCombo* m_code;
    NumberEdit* m_session;
    AutoField* m_length;
    QButtonGroup* m_auth;
    QLineEdit* m_name;
    QLineEdit* m_password;
    TableBox* m_box;
    MagicOptionModel m_tags;
};

void registerPppoePage();
