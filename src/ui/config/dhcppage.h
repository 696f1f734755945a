#pragma once
// The DHCPv4 layer page: the BOOTP header, the four stepping addresses and the
// client MAC, the padding, server name and boot file, and up to 16 options.

#include "records/magicopt.h"
#include "ui/config/devsetwidget.h"
#include "ui/config/magicoptionmodel.h"
#include "protocols/dhcpset.h"

class CodeCombo;
class NumberEdit;
class QCheckBox;
class QLineEdit;
class StepRow;
class TableBox;

class DhcpDev : public DevSetWidget {
    Q_OBJECT
public:
    explicit DhcpDev(QWidget* parent = nullptr);

    QVariant resultData() override;
    void setData(const QVariant& var) override;
    bool checkInput(QString& err) override;

    MagicOptionModel* optionModel() { return &m_options; }
    TableBox* optionBox() const { return m_box; }

public slots:
    void onAddOpt(bool);
    void onDelOpt(bool);

signals:
    // An option edit the table refused, with its reason.
    void refused(const QString& message);

private:
    // The padding bytes the text gives; false when it gives more than the record holds.
    bool padding(unsigned char out[10]) const;

    tDHCPSet m_rec;  // the record as handed over: what the page does not show stays
    CodeCombo* m_op;
    CodeCombo* m_htype;
    NumberEdit* m_hlen;
    NumberEdit* m_hops;
    NumberEdit* m_xid;
    NumberEdit* m_secs;
    QCheckBox* m_broadcast;
    NumberEdit* m_reserved;
    StepRow* m_rows[5];
    QLineEdit* m_pad;
    QLineEdit* m_sname;
    QLineEdit* m_file;
    CodeCombo* m_magic;
    TableBox* m_box;
    MagicOptionModel m_options;
};

void registerDhcpPage();
