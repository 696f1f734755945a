#pragma once
// The ICMP layer page of a Ping device: type and code, the stepped identifier and
// sequence number, data length and MTU; the checksum is shown with its automatic rule
// (0xFFFF). Page id 7.

#include <QVariant>

#include "protocols/icmpset.h"
#include "ui/config/devsetwidget.h"

class AutoField;
class CodeCombo;
class NumberEdit;
class StepRow;

class IcmpSet : public DevSetWidget {
    Q_OBJECT
public:
    explicit IcmpSet(QWidget* parent = nullptr);

    void setData(const QVariant& var) override;
    QVariant resultData() override;

    CodeCombo* typeCombo() const { return m_type; }
    CodeCombo* codeCombo() const { return m_code; }
    AutoField* checksum() const { return m_checksum; }
    StepRow* identRow() const { return m_ident; }
    StepRow* sequenceRow() const { return m_sequence; }
    NumberEdit* dataLengthEdit() const { return m_dataLen; }
    NumberEdit* mtuEdit() const { return m_mtu; }

private:
    tICMPSet m_rec;
    CodeCombo* m_type;
    CodeCombo* m_code;
    AutoField* m_checksum;
    StepRow* m_ident;
    StepRow* m_sequence;
    NumberEdit* m_dataLen;
    NumberEdit* m_mtu;
};

void registerIcmpPage();
