#pragma once
// The UDP layer page: a payload kind ("Dns", "Dhcp", "Http") fixes both ports;
// "Custom" lets the operator type ports above 1023 that may step, and a payload of at
// most 255 UTF-8 bytes. Length and checksum are shown with their automatic flags.
// Page id 8.

#include <QVariant>

#include "protocols/udpset.h"
#include "ui/config/devsetwidget.h"

class AutoField;
class BytesTextEdit;
class CodeCombo;
class QComboBox;
class QLabel;
class StepRow;

class UdpSet : public DevSetWidget {
    Q_OBJECT
public:
    enum Kind { Dns, Dhcp, Http, Custom };
    // The port combos' item that stands for any port above 1023.
    static constexpr int kCustomItem = 4;

    explicit UdpSet(QWidget* parent = nullptr);

    void setData(const QVariant& var) override;
    QVariant resultData() override;
    // With two users or more each custom source port is the user's own: the record steps it.
    void setUserCount(int users) override;

    QComboBox* kindCombo() const { return m_kind; }
    CodeCombo* portCombo(int k) const { return m_port[k]; }  // 0 source, 1 destination
    StepRow* portRow(int k) const { return m_row[k]; }
    AutoField* length() const { return m_length; }
    AutoField* checksum() const { return m_checksum; }
    BytesTextEdit* payloadEdit() const { return m_payload; }

private:
    void onKindChanged(int index);
    void onPortItem(int k, int index);
    void showPort(int k, const tIntGroup& port);
    void applyPort(int k, tIntGroup& port) const;
    // Shows the source port each user sends from, as the record will send it.
    void showSourcePorts();

    tUdpSet m_rec;
    int m_users = 1;
    bool m_built = false;  // every field made: the record can be read
    QComboBox* m_kind;
    CodeCombo* m_port[2];
    StepRow* m_row[2];
    AutoField* m_length;
    AutoField* m_checksum;
    QLabel* m_payloadLabel;
    BytesTextEdit* m_payload;
};

void registerUdpPage();
