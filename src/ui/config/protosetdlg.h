#pragma once
// Step 4 of the wizard: one layer page per layer of the project's template, in an
// accordion, in template order. The pages come from the layer page table; a layer
// without a page gets no section.

#include <memory>
#include <vector>

#include "ui/config/devsetwidget.h"

class DataSetLayer;
class LockerWidget;
class tDataSet;

class ProtoSetDlg : public DevSetWidget {
    Q_OBJECT
public:
    explicit ProtoSetDlg(QWidget* parent = nullptr);

    // Builds the pages from the tProjectSet in the variant.
    void setData(const QVariant& var) override;
    // Layer page i, or null past the last.
    DevSetWidget* indexWidget(int i) const;
    int pageCount() const { return int(m_pages.size()); }
    LockerWidget* locker() const { return m_locker; }
    // The chain the pages were built from (to tell whether they still match the project).
    const std::shared_ptr<DataSetLayer>& builtFrom() const { return m_chain; }
    // Every page's own input check, then its record's check. On a failure err says
    // why, the page's section is opened and page is set to its position.
    bool checkPages(QString& err, int* page = nullptr);
    // Opens the section of page i.
    void openPage(int i);

public slots:
    void onTabClicked(QWidget* w);
    void onHeightChanged(QWidget* w, int h);

private:
    LockerWidget* m_locker;
    std::vector<DevSetWidget*> m_pages;
    std::shared_ptr<DataSetLayer> m_chain;
};

// The record a layer page hands back, as the chain's record kind (null when the
// variant holds no layer record of a kind the program knows).
std::unique_ptr<tDataSet> layerRecordFromVariant(const QVariant& var);
