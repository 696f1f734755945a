// Closing the window stops every running emulation and every port first.
#include "ui/main/mainwindow.h"

#include <QTest>
#include <dirent.h>
#include <fstream>
#include <string>
#include <gtest/gtest.h>

#include "protocols/protonumbers.h"
#include "engine/netuser.h"
#include "engine/projectset.h"
#include "engine/projectset_fixture.h"
#include "engine/protoabstract.h"
#include "engine/protocolhandler.h"
#include "mainwindowfixture.h"
#include "ui/kit/kitresources.h"

namespace {

// The process's threads by name.
std::string threadNames()
{
    std::string names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names += name + ";";
        }
        ::closedir(d);
    }
    return names;
}

TEST(MainWindowExit, ClosingStopsRunningPackersAndDropsTheirObservers)
{
    mainwindowtest::sandbox();
    mainwindowtest::clearStore();
    initKitResources();
    projecttest::registerPackers();
    auto window = std::make_unique<MainWindow>();
    window->show();

    const tHostSet host("localhost", "usr", "zorta1", 22994);
    std::shared_ptr<NetUser> port = NetuserManager::instance()->AddUser(host, "exit0", "exit0");
    auto project = port->allocSet();
    project->setProto(tProtoSet(PROTO_DHCPV4));
    tDevSet dev = project->getDev();
    dev.user_count = 4;
    dev.couser_count = 4;
    dev.send_inval = 10;
    project->setDev(dev);
    port->append(project);
    port->setCurrentIndex(0);
    ASSERT_TRUE(port->Start(-1));
    std::shared_ptr<ProtoAbstract> packer = port->ProtoHandle();
    enginetest::Observer watcher;
    packer->setUser(&watcher);
    ASSERT_TRUE(mainwindowtest::waitUntil([&] { return projecttest::fakePort().sentCount() > 0; }));
    EXPECT_NE(threadNames().find("PacketLayer"), std::string::npos) << threadNames();
    ASSERT_TRUE(NetuserManager::instance()->AnyRunning());

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(packer->IsStart());
    EXPECT_EQ(packer->getObserver(), nullptr);
    EXPECT_FALSE(NetuserManager::instance()->AnyRunning());
    EXPECT_TRUE(ProtocolHandler::instance()->IsShutdown());
    const size_t sent = projecttest::fakePort().sentCount();
    QTest::qWait(100);
    EXPECT_EQ(projecttest::fakePort().sentCount(), sent);  // nothing sends any more
    // Every port the tree attached is detached: its timer and capture stopped.
    // Their threads, like the packer's, stay parked until the objects are freed.
    EXPECT_EQ(ProtocolHandler::instance()->PortCount(), 0);
    EXPECT_FALSE(ProtocolHandler::instance()->GetDev(0));
    window.reset();
}

}  // namespace
