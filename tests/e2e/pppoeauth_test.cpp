// PAP with the user name and password typed on the PPPoE page, against the scripted
// access concentrator: the right password is accepted, a wrong one refused, and
// tshark decodes every frame without a malformed error.
#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/netuser.h"
#include "engine/projectset.h"
#include "support/lab.h"
#include "support/labport.h"
#include "ui/config/devicesetdlg.h"
#include "ui/config/devicetablemodel.h"
#include "ui/config/numberedit.h"
#include "ui/config/pppoepage.h"
#include "ui/kit/tablewidget.h"
#include "ui/main/registertype.h"
#include "ui/pagedriver.h"
#include "e2e/wizarddriver.h"

using namespace std::chrono_literals;

namespace {

const char kUser[] = "zorta-e2e";
const char kSecret[] = "Pap-s3cret";

void typeCredentials(DevSetWidget* layer, const QString& password, bool& typed)
{
    auto* pppoe = dynamic_cast<PppoeSet*>(layer);
    if (!pppoe)
        return;
    clickOn(pppoe->findChildren<QRadioButton*>().at(1));  // PAP
    QLineEdit* name = nullptr;
    QLineEdit* secret = nullptr;
    for (QLineEdit* e : pppoe->findChildren<QLineEdit*>()) {
        if (qobject_cast<NumberEdit*>(e) || e->parentWidget() != pppoe->innerPanel())
            continue;
        (e->echoMode() == QLineEdit::Password ? secret : name) = e;
    }
    if (!name || !secret)
        return;
    typeInto(name, kUser);
    typeInto(secret, password);
    typed = pppoe->authGroup()->checkedId() == 1 && name->text() == kUser && secret->text() == password;
}

void runPage(const lab::LabInfo& info, const QString& password, bool accepted)
{
    e2e::PortPage emu(info);
    ASSERT_EQ(emu.error, "");
    DeviceSetDlg& page = *emu.page;
    DeviceTableModel* table = emu.table();
    bool typed = false;
    e2e::defineDevice(page, "PPPoE", 1, 12,
                      [&](DevSetWidget* layer) { typeCredentials(layer, password, typed); });
    ASSERT_TRUE(typed) << "the credentials were not typed on the PPPoE page";
    ASSERT_EQ(table->rowCount(), 1);
    emu.start(0);
    // 成功 (column 8) or 失败 (column 9) counts the user's outcome.
    const int column = accepted ? 8 : 9;
    EXPECT_TRUE(e2e::pumpUntil([&] { return table->index(0, column).data().toString() == "1"; }, lab::kEventLimit))
        << "成功 " << table->index(0, 8).data().toString().toStdString() << ", 失败 "
        << table->index(0, 9).data().toString().toStdString();
}

TEST(PppoeAuthLab, PapWithTheTypedPasswordIsAcceptedAndAWrongOneRefused)
{
    lab::LabInfo info;
    if (lab::LabInfo::fromEnvironment(info)) {
        runPage(info, QString::fromStdString(lab::env("ZORTA_PPP_PASSWORD")), lab::env("ZORTA_PPP_EXPECT") == "ok");
        return;
    }
    ZORTA_LAB_REQUIRE();
    lab::LabPair pair("pppauth");
    ASSERT_TRUE(pair.ok()) << pair.error();
    lab::TsharkCapture capture;
    lab::TempDir dir;
    ASSERT_TRUE(capture.start(pair.peer(), pair.info().peerIf, dir.file("pppauth.pcapng"), "pppoed or pppoes"))
        << capture.error();
    const std::string script = std::string(ZORTA_SOURCE_DIR) + "/tests/lab/peers/ppp_ac.py";
    struct Case {
        const char* password;
        bool accepted;
        const char* serverSays;
    } cases[] = {{kSecret, true, "auth-ok"}, {"wrong-one", false, "auth-bad"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        std::unique_ptr<lab::Process> ac =
            pair.peer().spawn({"/usr/bin/python3", script, "--iface", pair.info().peerIf, "--behaviour", "pap",
                               "--password", kSecret, "--timeout", "900"});
        ASSERT_TRUE(ac);
        ASSERT_TRUE(ac->waitForOutput("ready", lab::kPeerStartLimit)) << ac->output();
        lab::RunResult r = pair.runInnerTest({std::string("ZORTA_PPP_PASSWORD=") + c.password,
                                              std::string("ZORTA_PPP_EXPECT=") + (c.accepted ? "ok" : "refused")});
        EXPECT_TRUE(lab::innerPassed(r)) << r.describe() << "\nserver:\n" << ac->output();
        const std::string line = std::string("pap ") + kUser + " " + c.serverSays;
        EXPECT_TRUE(ac->waitForOutput(line, lab::kEventLimit)) << "server never printed \"" << line << "\":\n" << ac->output();
        ac->stop();
    }
    capture.stop();
    EXPECT_FALSE(capture.fields({"frame.number"}).empty());
    EXPECT_TRUE(capture.fields({"frame.number"}, "_ws.malformed || _ws.expert.severity == \"Error\"").empty());
}

}  // namespace
