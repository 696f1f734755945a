// Runs DHCP users on a port with the DHCP monitor page watching them, shows the
// first user's packets beside the table and saves the window:
//   monitor-harness <port> <picture.png> [users]
// Meant for the lab (tests/lab/README.md): inside the emulator namespace, under
// xvfb-run, with dnsmasq on the peer side.
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QHeaderView>
#include <QSplitter>
#include <QThread>
#include <QTreeView>

#include <cstdio>

#include "engine/projectset.h"
#include "engine/protoabstract.h"
#include "engine/protocolhandler.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "ui/monitor/generatorpages.h"

namespace {

bool allDone(QAbstractItemModel* m, int users)
{
    if (m->rowCount() != users)
        return false;
    for (int r = 0; r < users; ++r) {
        const QString s = m->index(r, 2).data().toString();
        if (s != "SUCCESS" && s != "TIME OUT" && s != "FAILED")
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: monitor-harness <port> <picture.png> [users]\n");
        return 2;
    }
    const std::string port = argv[1];
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int users = argc == 4 ? std::atoi(argv[3]) : 12;
    std::string error;
    tDevSet dev;
    dev.user_count = users;
    dev.couser_count = users;
    dev.max_time = 3;
    dev.timeout = 3000;
    dev.send_inval = 50;
    dev.usloop = 0;
    if (!ProjectSet::checkDev(dev, error)) {
        std::fprintf(stderr, "monitor-harness: %s\n", error.c_str());
        return 2;
    }
    initKitResources();
    QApplication::setFont(QFont(QUIConfig::FontName, QUIConfig::FontSize));
    registerType();
    protocols::registerRecords();
    protocols::registerPackers();
    ProtocolHandler::instance()->UpdatePorts();
    if (!ProtocolHandler::instance()->GetDev(port)) {
        std::fprintf(stderr, "monitor-harness: no port %s\n", port.c_str());
        return 1;
    }

    QSplitter window;
    window.setWindowTitle(QStringLiteral("DHCP 仿真结果"));
    auto* page = new DhcpGeneratorWgt(&window);
    auto* tree = new QTreeView(&window);
    tree->header()->hide();
    QObject::connect(page, &ProtoGenerator::showTree, tree, &QTreeView::setModel);
    window.addWidget(page);
    window.addWidget(tree);
    window.setSizes({860, 340});
    window.resize(1200, 520);
    window.show();

    ProjectSet project(tPortSet(tHostSet(), 0, port.c_str(), port.c_str()));
    project.setProto(tProtoSet(PROTO_DHCPV4));
    project.setDev(dev);
    std::shared_ptr<ProtoAbstract> packer = project.allocPacker();
    if (!packer) {
        std::fprintf(stderr, "monitor-harness: no DHCP packer\n");
        return 1;
    }
    packer->setUser(page);
    page->Bind(packer);
    project.startPacker();

    QAbstractItemModel* table = page->table()->model();
    QElapsedTimer clock;
    clock.start();
    while (!allDone(table, users) && clock.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    page->table()->setCurrentIndex(table->index(0, 0));
    page->showDevTree(table->index(0, 0));
    tree->expandToDepth(0);
    QApplication::processEvents();

    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c) cells << table->index(r, c).data().toString();
        std::printf("%s\n", qPrintable(cells.join(" | ")));
    }
    const bool saved = window.grab().save(out);
    packer->Stop();
    packer->dropObserver(page);
    if (!saved) {
        std::fprintf(stderr, "monitor-harness: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("monitor-harness: saved %s\n", argv[2]);
    return 0;
}
