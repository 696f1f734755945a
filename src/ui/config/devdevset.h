#pragma once
// Step 3 of the wizard: how the device's users run (send interval, time-out,
// attempts, users, users at once, stop condition).

#include "ui/config/devsetwidget.h"
#include "records/devset.h"

class NumberEdit;
class QComboBox;

class DevDevSet : public DevSetWidget {
    Q_OBJECT
public:
    explicit DevDevSet(QWidget* parent = nullptr);

    void setData(const QVariant& var) override;
    QVariant resultData() override;

    NumberEdit* sendInterval() const { return m_send; }
    NumberEdit* timeout() const { return m_timeout; }
    NumberEdit* attempts() const { return m_attempts; }
    NumberEdit* users() const { return m_users; }
    NumberEdit* atOnce() const { return m_atOnce; }
    QComboBox* stopCondition() const { return m_loop; }

private:
    NumberEdit* m_send;
    NumberEdit* m_timeout;
    NumberEdit* m_attempts;
    NumberEdit* m_users;
    NumberEdit* m_atOnce;
    QComboBox* m_loop;
    // What the page does not show (name, device counts, block mode, role) goes back
    // as it came.
    tDevSet m_shown;
};
