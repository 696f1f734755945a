#pragma once
// The read-only overview of the emulated protocols in their groups.

#include <QDialog>

#include "ui/config/protoselectmodel.h"

class NavListView;
class QCheckBox;

class SupportProtoDlg : public QDialog {
    Q_OBJECT
public:
    explicit SupportProtoDlg(QWidget* parent = nullptr);

    ProtoSelectModel* model() { return &m_model; }
    NavListView* view() const { return m_view; }
    QCheckBox* groupBox(int group) const { return m_groups[group]; }

private:
    ProtoSelectModel m_model;
    QCheckBox* m_groups[3];
    NavListView* m_view;
};
