#pragma once
// Step 2 of the wizard: over which network and link layer the protocol travels. The
// page shows the choice the protocol brought; it cannot be changed to another one.

#include "ui/config/devsetwidget.h"

class QButtonGroup;
class QCheckBox;

class DevPacketSet : public DevSetWidget {
    Q_OBJECT
public:
    explicit DevPacketSet(QWidget* parent = nullptr);

    void setData(const QVariant& var) override;
    QVariant resultData() override;

    QButtonGroup* upperGroup() const { return m_upper; }
    QCheckBox* lowerBox() const { return m_lower; }

private:
    QButtonGroup* m_upper;
    QCheckBox* m_lower;
};
