#pragma once
// The emulator page of a port: its devices in a table, with add (the wizard), edit
// (the wizard on a copy), delete, start and stop; the selected device's layer tree
// goes to the window's tree dock. The highlighted row is the port's current project.

#include <memory>

#include "ui/main/devcapturedlg.h"

class DevAddDlg;
class DeviceTableModel;
class NavModel;
class ProjectSet;
class QModelIndex;
class QPoint;
class QPushButton;
class RecordTreeModel;
class TableWidget;

class DeviceSetDlg : public DevCaptureDlg {
    Q_OBJECT
public:
    explicit DeviceSetDlg(QWidget* parent = nullptr);
    ~DeviceSetDlg() override;

    void showUser() override;

    DeviceTableModel* tableModel() const { return m_model; }
    TableWidget* table() const { return m_table; }
    QPushButton* addButton() const { return m_add; }
    DevAddDlg* wizard() const { return m_wizard.get(); }

public slots:
    void onBtnAdd(bool = false);
    void onEnterViewport() {}
    void onAdd();
    void onDel();
    void onStart();
    void onStop();
    void onModify();
    void updateStatus();
    void onPortSelect(const QModelIndex& index);
    void onContextMenu(const QPoint& p);
    void onDoubleClick(const QModelIndex& index);
    void showDevTree(const QModelIndex& index);
    NavModel* getTreeModel();

private:
    int currentRow() const;
    void selectRow(int row);
    void onCurrentRowChanged(const QModelIndex& current);
    void startStop(bool start);
    bool refuseWithoutPort();

    std::unique_ptr<DevAddDlg> m_wizard;  // a top-level dialog, reused for every add and edit
    DeviceTableModel* m_model;
    RecordTreeModel* m_tree;
    TableWidget* m_table;
    QPushButton* m_add;
    bool m_refreshing = false;
};
