#pragma once
// The simulation-results page: the monitor page of the protocol of the port's
// current project, bound to that project's packer.

#include <QMap>
#include <memory>
#include <vector>

#include "ui/main/devcapturedlg.h"
#include "ui/main/monitorpages.h"

class ProtoAbstract;
class QCommandLinkButton;
class QStackedWidget;

class TrafficGeneratorWgt : public DevCaptureDlg {
    Q_OBJECT
public:
    explicit TrafficGeneratorWgt(QWidget* parent = nullptr);
    ~TrafficGeneratorWgt() override;

    void showUser() override;

    QCommandLinkButton* titleButton() const { return m_button; }
    QStackedWidget* stack() const { return m_stack; }
    // The monitor page at a stack index, as a widget and as the engine's observer.
    const MonitorPage& page(int index) const { return m_pages[size_t(index)]; }
    int pageCount() const { return int(m_pages.size()); }

private:
    void unbind();

    QCommandLinkButton* m_button = nullptr;
    QStackedWidget* m_stack = nullptr;
    std::vector<MonitorPage> m_pages;
    QMap<int, int> m_index;  // protocol id -> stack index
    int m_bound = -1;        // the page bound to a packer, if any
};
