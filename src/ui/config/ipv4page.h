#pragma once
// The IPv4 layer page: version, TOS or DSCP with the ECN bits, flags, and the stepped
// identification, fragment offset, TTL and addresses. Lengths, checksum, protocol and
// the multicast flags are shown only; the options are kept as they are. Page id 6.

#include <QVariant>

#include "records/ipv4set.h"
#include "ui/config/devsetwidget.h"

class AutoField;
class CodeCombo;
class NumberEdit;
class QButtonGroup;
class QCheckBox;
class QPlainTextEdit;
class StepRow;

class IPv4Set : public DevSetWidget {
    Q_OBJECT
public:
    enum Row { Ident, Offset, Ttl, Source, Destination, RowCount };

    explicit IPv4Set(QWidget* parent = nullptr);

    void setData(const QVariant& var) override;
    QVariant resultData() override;

    NumberEdit* versionEdit() const { return m_version; }
    AutoField* headerLength() const { return m_hdrLen; }
    AutoField* totalLength() const { return m_totalLen; }
    AutoField* checksum() const { return m_checksum; }
    QButtonGroup* tosGroup() const { return m_tosGroup; }
    NumberEdit* tosEdit() const { return m_tos; }
    QCheckBox* ecnCt() const { return m_ecnCt; }
    QCheckBox* ecnCe() const { return m_ecnCe; }
    QCheckBox* flagBox(int bit) const { return m_flags[bit]; }  // 2 Reserve, 1 DF, 0 MF
    StepRow* row(Row r) const { return m_rows[r]; }
    CodeCombo* protocolCombo() const { return m_protocol; }
    QCheckBox* autoMacBox() const { return m_autoMac; }
    QCheckBox* autoTtlBox() const { return m_autoTtl; }

public slots:
    void onTosChecked(int index);

private:
    tIPv4Set m_rec;
    NumberEdit* m_version;
    AutoField* m_hdrLen;
    AutoField* m_totalLen;
    QButtonGroup* m_tosGroup;
    NumberEdit* m_tos;
    QCheckBox* m_ecnCt;
    QCheckBox* m_ecnCe;
    QCheckBox* m_flags[3];
    StepRow* m_rows[RowCount];
    QCheckBox* m_autoMac;
    QCheckBox* m_autoTtl;
    CodeCombo* m_protocol;
    QCheckBox* m_custom;
    AutoField* m_checksum;
    QPlainTextEdit* m_options;
    int m_shownMode = 0;
};

void registerIPv4Page();
