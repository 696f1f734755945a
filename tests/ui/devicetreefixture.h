#pragma once
// The process's port registry replaced by fake ports for the device tree and its
// pages: fake capture devices, an inventory of fake adapters and a /sys and
// resolv.conf of their own under a temporary folder.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <ostream>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "engine/fakeport.h"
#include "engine/protocolhandler.h"
#include "platform/netif.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/xstatuswidget.h"
#include "ui/main/devcapturedlg.h"
#include "ui/main/devicenavigator.h"
#include "ui/main/zortanavi.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{' << l.join(", ").toStdString() << '}';
}

namespace treetest {

// Signal spies record the pages' model pointers only once the type is known.
inline const int kModelPointerType = qRegisterMetaType<QAbstractItemModel*>();

inline void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
}

class FakeRegistry {
public:
    explicit FakeRegistry(const std::vector<std::string>& ports)
        : inventory([this] { return adapters; },
                    platform::SysNet(root("sys").toStdString(),
                                     [this](const std::string& name) { return driverCounters[name]; }),
                    root("resolv.conf").toStdString())
    {
        writeText(root("resolv.conf"), "nameserver 192.0.2.53\nnameserver 198.51.100.53\n");
        setPorts(ports);
        registry = std::make_unique<ProtocolHandler>(
            [this] { return devices; },
            [this](const std::string& name) {
                auto d = std::make_shared<enginetest::FakeDevice>(name);
                d->openResult = !closed.count(name);
                made[name] = d;
                return std::shared_ptr<PortDevice>(d);
            },
            &inventory);
        previous = ProtocolHandler::install(registry.get());
    }
    ~FakeRegistry() { ProtocolHandler::install(previous); }

    // The ports the next refresh finds, each an Ethernet adapter with counters.
    void setPorts(const std::vector<std::string>& ports)
    {
        adapters.clear();
        devices.clear();
        uint64_t index = 11;
        for (const std::string& name : ports) {
            tAdapter a = enginetest::fakeAdapter(name, name, index);
            a.mtu = 1400 + int(index);
            a.gateways.push_back(tIpCard{"192.0.2.1", ""});
            adapters.push_back(a);
            devices.push_back({name, ""});
            const QString dir = root("sys/" + QString::fromStdString(name));
            writeText(dir + "/type", "1\n");
            writeText(dir + "/mtu", QByteArray::number(a.mtu) + "\n");
            writeText(dir + "/operstate", "up\n");
            writeText(dir + "/speed", "1000\n");
            writeText(dir + "/ifindex", QByteArray::number(qulonglong(index)) + "\n");
            writeText(dir + "/flags", "0x1003\n");
            setCounters(name, {{"rx_packets", 120}, {"tx_packets", 80}, {"multicast", 20},
                               {"rx_dropped", 3}, {"rx_errors", 4}, {"tx_dropped", 5},
                               {"tx_errors", 6}, {"rx_bytes", 1000}, {"tx_bytes", 2000}});
            ++index;
        }
        inventory.update();
    }

    void setCounters(const std::string& port, const std::map<std::string, uint64_t>& values)
    {
        for (const auto& v : values)
            writeText(root("sys/" + QString::fromStdString(port) + "/statistics/" +
                           QString::fromStdString(v.first)),
                      QByteArray::number(qulonglong(v.second)) + "\n");
    }

    QString root(const QString& rel) const { return dir.path() + "/" + rel; }

    QTemporaryDir dir;
    // What each port's driver counts besides the kernel's counters (none: as veth).
    std::map<std::string, platform::DriverCounters> driverCounters;
    std::vector<tAdapter> adapters;
    Adapter inventory;
    std::vector<ProtocolHandler::DeviceInfo> devices;
    std::set<std::string> closed;  // ports whose device cannot be opened
    std::map<std::string, std::shared_ptr<enginetest::FakeDevice>> made;
    std::unique_ptr<ProtocolHandler> registry;
    ProtocolHandler* previous = nullptr;
};

// The main window's tree, page stack and toolbar around six pages, built and
// showing the first port as the window starts.
class TreeWindow {
public:
    explicit TreeWindow(const std::vector<DevCaptureDlg*>& pages)
    {
        view = new NavListView(&frame);
        view->setModel(&model);
        stack = new QStackedWidget(&frame);
        for (DevCaptureDlg* p : pages) stack->addWidget(p);
        start = new QAction("启动", &frame);
        stop = new QAction("停止", &frame);
        nav = new DeviceNavigator(view, &model, stack, start, stop, &frame);
        view->setGeometry(0, 0, 250, 600);
        stack->setGeometry(250, 0, 750, 600);
        frame.resize(1000, 600);
        frame.show();
        nav->initData(&status);
    }

    QModelIndex host() const { return model.index(0, 0); }
    QModelIndex board() const { return model.index(0, 0, host()); }
    QModelIndex port(int p) const { return model.index(p, 0, board()); }
    QModelIndex fn(int p, int f) const { return model.index(f, 0, port(p)); }
    std::shared_ptr<NetUser> user(int p) const { return ZortaNavi::nodeAt(port(p))->NUser(); }
    QStringList ports() const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(board()); ++r) out << model.index(r, 0, board()).data().toString();
        return out;
    }
    // The shared message box's text while it is shown.
    static QString boxText()
    {
        QUIMessageBox* box = QUIMessageBox::Instance();
        return box->isVisible() ? box->infoLabel()->text() : QString();
    }

    QWidget frame;
    ZortaNavi model;
    NavListView* view;
    QStackedWidget* stack;
    QAction* start;
    QAction* stop;
    DeviceNavigator* nav;
    XStatusWidget status;
};

// Runs `act` on the modal dialog as soon as exec() shows it.
inline void onModal(std::function<void(QDialog*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

}  // namespace treetest
