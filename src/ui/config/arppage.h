#pragma once
// The ARP layer page: the header fields and the four addresses, each of which may step
// from user to user. Page id 11.

#include <QVariant>

#include "protocols/arpset.h"
#include "ui/config/devsetwidget.h"

class CodeCombo;
class NumberEdit;
class StepRow;

class ArpSet : public DevSetWidget {
    Q_OBJECT
public:
    enum Row { SenderIp, SenderMac, TargetIp, TargetMac, RowCount };

    explicit ArpSet(QWidget* parent = nullptr);

    void setData(const QVariant& var) override;
    QVariant resultData() override;
    // With two users or more each asks for its own target: the record steps it.
    void setUserCount(int users) override;

    CodeCombo* hwTypeCombo() const { return m_hwType; }
    CodeCombo* protoTypeCombo() const { return m_protoType; }
    CodeCombo* opcodeCombo() const { return m_opcode; }
    NumberEdit* hwLengthEdit() const { return m_hwLen; }
    NumberEdit* protoLengthEdit() const { return m_protoLen; }
    StepRow* row(Row r) const { return m_rows[r]; }

private:
    // Shows the target each user asks for, as the record will send it.
    void showTargets();

    tARPSet m_rec;
    int m_users = 1;
    CodeCombo* m_hwType;
    CodeCombo* m_protoType;
    CodeCombo* m_opcode;
    NumberEdit* m_hwLen;
    NumberEdit* m_protoLen;
    StepRow* m_rows[RowCount];
};

void registerArpPage();
