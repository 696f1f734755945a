#pragma once
// The IGMP layer page: the message type, and either the group with the v3 query
// fields (face 0) or, for an IGMPv3 report, the table of group records (face 1).
// Both faces are filled from every record, so that switching the type loses nothing.

#include "protocols/igmpset.h"
#include "ui/config/devsetwidget.h"
#include "ui/config/sourceaddrmodel.h"

class CodeCombo;
class NumberEdit;
class QCheckBox;
class QPlainTextEdit;
class QStackedWidget;
class StepRow;
class TableBox;

class IgmpSet : public DevSetWidget {
    Q_OBJECT
public:
    explicit IgmpSet(QWidget* parent = nullptr);

    QVariant resultData() override;
    void setData(const QVariant& var) override;
    bool checkInput(QString& err) override;

    SourceAddrModel* recordModel() { return &m_records; }
    TableBox* recordBox() const { return m_box; }
    QStackedWidget* faces() const { return m_faces; }

public slots:
    void onAddOpt(bool);
    void onDelOpt(bool);

signals:
    void refused(const QString& message);

private:
    // Whether a v3 report of these records fits one frame.
    bool fits(const QList<tGroupRecord>& rows) const;

    tIGMPSet m_rec;  // the record as handed over: what the page does not show stays
    QString m_shownSources;
    bool m_shownV3 = false;
    CodeCombo* m_type;
    NumberEdit* m_maxResp;
    QCheckBox* m_notify;
    StepRow* m_group;
    QCheckBox* m_v3;
    QCheckBox* m_suppress;
    NumberEdit* m_qrv;
    NumberEdit* m_qqic;
    QPlainTextEdit* m_sources;
    QStackedWidget* m_faces;
    TableBox* m_box;
    SourceAddrModel m_records;
};

void registerIgmpPage();
