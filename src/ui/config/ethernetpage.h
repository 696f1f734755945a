#pragma once
// The Ethernet layer page: the two MAC addresses, up to two VLAN tags, an extra VLAN
// value and the EtherType. Page id 5.

#include <QVariant>

#include "records/ethernetset.h"
#include "ui/config/devsetwidget.h"

class CodeCombo;
class NumberEdit;
class QButtonGroup;
class QCheckBox;
class StepRow;

class EtherentSet : public DevSetWidget {
    Q_OBJECT
public:
    explicit EtherentSet(QWidget* parent = nullptr);

    void setData(const QVariant& var) override;
    QVariant resultData() override;

    // One VLAN tag's controls.
    struct Tag {
        CodeCombo* tpid;
        CodeCombo* priority;
        CodeCombo* cfi;
        StepRow* id;
    };
    StepRow* dstRow() const { return m_dst; }
    StepRow* srcRow() const { return m_src; }
    const Tag& tag(int i) const { return m_tag[i]; }
    QButtonGroup* vlanGroup() const { return m_vlan; }
    NumberEdit* extraEdit() const { return m_extra; }
    CodeCombo* typeCombo() const { return m_type; }
    QCheckBox* fcsBox() const { return m_fcs; }

public slots:
    void onVlanChecked(int index);

private:
    Tag makeTag(const QString& name);

    tEthernetSet m_rec;
    StepRow* m_dst;
    StepRow* m_src;
    QButtonGroup* m_vlan;
    Tag m_tag[2];
    NumberEdit* m_extra;
    CodeCombo* m_type;
    QCheckBox* m_fcs;
};

void registerEthernetPage();
