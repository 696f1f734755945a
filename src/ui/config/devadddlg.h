#pragma once
// The add-device wizard: four steps (protocol, encapsulation, strategy, protocol
// settings) on left-hand tabs. Each step's record is checked and written into the
// project when the operator leaves the step, and every step once more on 确定.

#include <QDialog>
#include <QVariant>
#include <memory>

#include "ui/kit/tablistwidget.h"

class DevDevSet;
class DevPacketSet;
class DevProtoSet;
class DevSetWidget;
class ProjectSet;
class ProtoSetDlg;
class QPushButton;
class QUIMessageBox;

class DevAddPlat : public TabListWidget {
    Q_OBJECT
public:
    explicit DevAddPlat(QWidget* parent = nullptr);
    DevSetWidget* indexOfWidget(int i) const;
    QWidget* indexOfUiWidget(int i) const;

    DevProtoSet* protoPage() const { return m_proto; }
    DevPacketSet* packetPage() const { return m_packet; }
    DevDevSet* devPage() const { return m_dev; }
    ProtoSetDlg* layerPage() const { return m_layers; }

signals:
    void outputData(int id, QVariant var);
    void heightChanged(int id, int h);

private:
    DevProtoSet* m_proto;
    DevPacketSet* m_packet;
    DevDevSet* m_dev;
    ProtoSetDlg* m_layers;
};

class DevAddDlg : public QDialog {
    Q_OBJECT
public:
    explicit DevAddDlg(QWidget* parent = nullptr);

    // Runs the wizard modally on the tProjectSet in the variant: 1 confirmed, 0 not.
    // The wizard lets go of the project when it returns.
    int Show(const QVariant& project);
    // Show's first half, for tests that drive the dialog without exec.
    void begin(const QVariant& project);
    void end();

    bool checkData(int id, const QVariant& var, QString& err);

    DevAddPlat* plat() const { return m_plat; }
    QPushButton* prevButton() const { return m_prev; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The refusal box (null until the first refusal).
    QUIMessageBox* refusalBox() const { return m_box; }
    const std::shared_ptr<ProjectSet>& project() const { return m_project; }

public slots:
    void onOK(bool = false);
    void onCancel(bool = false);
    void onPrev(bool = false);
    void onNext(bool = false);
    void onActiveIndex(int index);
    void onDataOutput(int id, QVariant var);
    void onHeightChanged(int, int) {}
    void setData(int id, QVariant var);

private:
    void fillStep(int i);
    void enableMoves(int tab);
    void refuse(int tab, const QString& err);
    // Step checks: the page's own fields, then its record's check.
    bool checkStep(int id, QString& err);
    // Layer pages built from a chain that a later protocol or encapsulation change
    // replaced are rebuilt from the project before they are read.
    void refreshLayersIfStale();
    bool storeLayers(bool report);

    DevAddPlat* m_plat;
    QPushButton* m_prev;
    QPushButton* m_next;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QUIMessageBox* m_box = nullptr;
    std::shared_ptr<ProjectSet> m_project;
    bool m_layersStale = false;
    // Tabs a refusal moved back to: they keep what the operator typed, not the project's copy.
    unsigned m_refusedTabs = 0;
    bool m_filling = false;
    int m_run = 0;  // outputs queued in an earlier run are dropped
};
