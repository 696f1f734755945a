#pragma once
// Step 1 of the wizard: the protocol, one check box per protocol in a two-level
// tree; three switches show or hide whole groups.

#include "ui/config/devsetwidget.h"

class NavListView;
class ProtoSelectModel;
class QCheckBox;

class DevProtoSet : public DevSetWidget {
    Q_OBJECT
public:
    explicit DevProtoSet(QWidget* parent = nullptr);

    void setData(const QVariant& var) override;
    QVariant resultData() override;

    ProtoSelectModel* model() const { return m_model; }
    NavListView* view() const { return m_view; }
    QCheckBox* groupBox(int group) const { return m_groups[group]; }

public slots:
    void onAccessChanged(int state);

private:
    void rebuild();

    QCheckBox* m_groups[3];
    NavListView* m_view;
    ProtoSelectModel* m_model;
};
