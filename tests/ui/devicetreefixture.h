#pragma once
// The process's port registry replaced by fake ports for the device tree and its
// pages: fake capture devices, an inventory of fake adapters and a /sys and
// resolv.conf of their own under a temporary folder.
#include <QApplication>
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
        : inventory([this] { return adapters; }, platform::SysNet(root("sys").toStdString()),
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
    std::vector<tAdapter> adapters;
    Adapter inventory;
    std::vector<ProtocolHandler::DeviceInfo> devices;
    std::set<std::string> closed;  // ports whose device cannot be opened
    std::map<std::string, std::shared_ptr<enginetest::FakeDevice>> made;
    std::unique_ptr<ProtocolHandler> registry;
    ProtocolHandler* previous = nullptr;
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
