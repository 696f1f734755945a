// The add-device wizard driven as an operator drives it: tabs, 下一步/上一步, typed
// strategy fields, 确定 and 取消, and what each leaves in the project.
#include "ui/config/devadddlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "engine/projectset.h"
#include "protocols/icmpset.h"
#include "protocols/packerregistry.h"
#include "protocols/recordregistry.h"
#include "records/datasetlayer.h"
#include "records/ipv4set.h"
#include "ui/config/devdevset.h"
#include "ui/config/devpacketset.h"
#include "ui/config/devprotoset.h"
#include "ui/config/layerpages.h"
#include "ui/config/numberedit.h"
#include "ui/config/protoselectmodel.h"
#include "ui/config/protosetdlg.h"
#include "ui/config/recordvariant.h"
#include "ui/kit/lockerwidget.h"
#include "ui/kit/quimessagebox.h"
#include "ui/main/registertype.h"

namespace {

// A stand-in layer page: keeps a copy of the record it is given and hands it back.
// failInput makes its own input check refuse.
class CopyPage : public DevSetWidget {
public:
    CopyPage(int id, QWidget* parent) : DevSetWidget(id, parent, true) {}
    void setData(const QVariant& var) override { rec = layerRecordFromVariant(var); }
    QVariant resultData() override { return layerVariant(rec.get()); }
    bool checkInput(QString& err) override
    {
        if (failInput.contains(getDevID())) {
            err = QString("bad field of %1").arg(getDevID());
            return false;
        }
        return DevSetWidget::checkInput(err);
    }
    std::unique_ptr<tDataSet> rec;
    static QSet<int> failInput;
};
QSet<int> CopyPage::failInput;

class WizardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerType();
        protocols::registerPackers();
        protocols::registerRecords();
        for (unsigned short n : {5, 6, 7, 8, 10, 11, 12, 13})
            registerLayerPage(n, [n](QWidget* p) { return new CopyPage(n, p); });
    }
    void SetUp() override
    {
        CopyPage::failInput.clear();
        project = std::make_shared<ProjectSet>(tPortSet(tHostSet("localhost", "", "", 0), 0,
                                                        "veth-wiz", "veth-wiz"));
        wizard.begin(QVariant::fromValue(project));
        wizard.show();
        settle();
    }
    void TearDown() override
    {
        if (wizard.refusalBox())
            wizard.refusalBox()->hide();
        wizard.end();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    void click(QPushButton* b)
    {
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    int tab() const { return wizard.plat()->currentIndex(); }
    QString refusal() const
    {
        QUIMessageBox* box = wizard.refusalBox();
        return box && box->isVisible() ? box->infoLabel()->text() : QString();
    }
    void chooseProto(const QString& name)
    {
        ProtoSelectModel* m = wizard.plat()->protoPage()->model();
        for (int g = 0; g < m->rowCount(); ++g)
            for (int r = 0; r < m->rowCount(m->index(g, 0)); ++r) {
                const QModelIndex cell = m->index(r, 1, m->index(g, 0));
                if (m->index(r, 0, m->index(g, 0)).data().toString() == name)
                    m->setData(cell, Qt::Checked, Qt::CheckStateRole);
            }
    }
    std::vector<std::vector<uint8_t>> images(ProjectSet& p) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (tDataSet* l = p.getLayer()->getFirstLayer(); l; l = l->NextLayer())
            out.push_back(l->storeImage());
        return out;
    }
    QStringList sections() const
    {
        QStringList out;
        ProtoSetDlg* step4 = wizard.plat()->layerPage();
        for (int i = 0; DevSetWidget* page = step4->indexWidget(i); ++i)
            out << page->getName();
        return out;
    }

    DevAddDlg wizard;
    std::shared_ptr<ProjectSet> project;
};

TEST_F(WizardTest, MovesBetweenStepsAndStopsAtBothEnds)
{
    EXPECT_EQ(tab(), 0);
    EXPECT_TRUE(wizard.prevButton()->isEnabled());
    EXPECT_TRUE(wizard.nextButton()->isEnabled());
    click(wizard.prevButton());
    EXPECT_EQ(tab(), 0);
    EXPECT_FALSE(wizard.prevButton()->isEnabled());
    for (int i = 1; i <= 3; ++i) {
        click(wizard.nextButton());
        EXPECT_EQ(tab(), i);
    }
    EXPECT_FALSE(wizard.nextButton()->isEnabled());
    wizard.onNext();
    settle();
    EXPECT_EQ(tab(), 3);
    EXPECT_TRUE(refusal().isEmpty()) << refusal().toStdString();
}

TEST_F(WizardTest, NoProtocolChosenKeepsTheOperatorOnStepOne)
{
    // Switching the group of the chosen DHCP off leaves no choice.
    QCheckBox* access = wizard.plat()->protoPage()->groupBox(ProtoSelectModel::Access);
    QTest::mouseClick(access, Qt::LeftButton, {}, QPoint(5, access->height() / 2));
    ASSERT_FALSE(access->isChecked());
    for (QPushButton* leave : {wizard.nextButton(), wizard.okButton()}) {
        click(leave);
        EXPECT_EQ(tab(), 0);
        EXPECT_EQ(refusal(), "未设置协议或设置的协议不支持");
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_EQ(project->getProto().proto, PROTO_DHCPV4);
        wizard.refusalBox()->hide();
    }
    // Switching the group on again shows DHCP still chosen.
    QTest::mouseClick(access, Qt::LeftButton, {}, QPoint(5, access->height() / 2));
    EXPECT_EQ(wizard.plat()->protoPage()->model()->checkedProto(), PROTO_DHCPV4);
}

TEST_F(WizardTest, RefusalBoxOverTheRunningWizardClosesOnItsButton)
{
    DevAddDlg modal;
    bool boxShown = false, boxClosed = false;
    QTimer::singleShot(0, &modal, [&] {
        QCheckBox* access = modal.plat()->protoPage()->groupBox(ProtoSelectModel::Access);
        access->setChecked(false);
        QTest::mouseClick(modal.okButton(), Qt::LeftButton);
        QUIMessageBox* box = modal.refusalBox();
        boxShown = box && box->isVisible();
        if (box) {
            QTest::mouseClick(box->okButton(), Qt::LeftButton);
            boxClosed = !box->isVisible();
        }
        QTest::mouseClick(modal.cancelButton(), Qt::LeftButton);
    });
    auto p = std::make_shared<ProjectSet>();
    EXPECT_EQ(modal.Show(QVariant::fromValue(p)), 0);
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(boxClosed);
    EXPECT_FALSE(modal.project()) << "the wizard lets go of its project";
}

TEST_F(WizardTest, IcmpChosenAndConfirmedOnStepOneGetsIcmpDefaults)
{
    ASSERT_EQ(sections(), (QStringList{"Ethernet", "IPv4", "UDP", "DHCPv4"}));
    chooseProto("ICMP");
    click(wizard.okButton());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(project->getProto().proto, PROTO_ICMP);

    ProjectSet reference(project->getPort());
    reference.setProto(tProtoSet(PROTO_ICMP));
    reference.setDev(project->getDev());
    EXPECT_EQ(images(*project), images(reference));
    auto* ip = static_cast<tIPv4Set*>(project->getLayer(PROTO_IPV4));
    ASSERT_TRUE(ip);
    EXPECT_NE(ip->dst.text(), "255.255.255.255");
}

TEST_F(WizardTest, StepFourShowsOneSectionPerLayerInTemplateOrder)
{
    struct Case {
        const char* proto;
        QStringList sections;
    };
    const Case cases[] = {
        {"DHCP", {"Ethernet", "IPv4", "UDP", "DHCPv4"}},
        {"ICMP", {"Ethernet", "IPv4", "ICMP"}},
        {"UDP", {"Ethernet", "IPv4", "UDP"}},
        {"ARP", {"Ethernet", "ARP"}},
        {"IGMP", {"Ethernet", "IPv4", "IGMP"}},
        {"PPPoE", {"Ethernet", "PPPoE"}},
    };
    for (const Case& c : cases) {
        click(wizard.prevButton());
        wizard.plat()->setCurrentIndex(0);
        settle();
        chooseProto(c.proto);
        wizard.plat()->setCurrentIndex(3);
        settle();
        EXPECT_EQ(sections(), c.sections) << c.proto;
        EXPECT_EQ(wizard.plat()->layerPage()->locker()->count(), c.sections.size()) << c.proto;
    }
    // A layer without a page gets no section; the others keep their order.
    unregisterLayerPage(PROTO_IPV4);
    wizard.plat()->setCurrentIndex(0);
    settle();
    chooseProto("UDP");
    wizard.plat()->setCurrentIndex(3);
    settle();
    EXPECT_EQ(sections(), (QStringList{"Ethernet", "UDP"}));
    registerLayerPage(PROTO_IPV4, [](QWidget* p) { return new CopyPage(PROTO_IPV4, p); });
}

TEST_F(WizardTest, OpeningASectionGivesStepFourThatPagesHeight)
{
    wizard.plat()->setCurrentIndex(3);
    settle();
    ProtoSetDlg* step4 = wizard.plat()->layerPage();
    QSignalSpy height(step4, &DevSetWidget::heightChanged);
    DevSetWidget* udp = step4->indexWidget(2);
    udp->setStbHeight(210);
    height.clear();
    step4->openPage(2);
    settle();
    ASSERT_TRUE(udp->isVisible());
    ASSERT_GE(height.count(), 1);
    EXPECT_EQ(height.last()[0].toInt(), 4);
    EXPECT_EQ(height.last()[1].toInt(), 210);
}

TEST_F(WizardTest, BadStrategyFieldsAreNamedAndNothingIsStored)
{
    struct Case {
        NumberEdit* (DevDevSet::*field)() const;
        const char* typed;
        const char* name;
    };
    const Case cases[] = {
        {&DevDevSet::users, "0", "用户数"},       {&DevDevSet::users, "1000", "用户数"},
        {&DevDevSet::atOnce, "31", "并发用户数"}, {&DevDevSet::atOnce, "99", "并发用户数"},
        {&DevDevSet::users, "-", "用户数"},       {&DevDevSet::users, "", "用户数"},
        {&DevDevSet::atOnce, "abc", "并发用户数"}, {&DevDevSet::sendInterval, "", "发送间隔"},
        {&DevDevSet::timeout, "100000001", "超时时间"},
    };
    const tDevSet before = project->getDev();
    DevDevSet* step3 = wizard.plat()->devPage();
    for (const Case& c : cases) {
        for (QPushButton* leave : {wizard.nextButton(), wizard.okButton()}) {
            wizard.plat()->setCurrentIndex(2);
            settle();
            NumberEdit* edit = (step3->*c.field)();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, QString::fromUtf8(c.typed));
            click(leave);
            EXPECT_EQ(tab(), 2) << c.typed;
            EXPECT_TRUE(refusal().startsWith(QString::fromUtf8(c.name))) << c.typed << " "
                                                                         << refusal().toStdString();
            EXPECT_TRUE(wizard.isVisible());
            EXPECT_EQ(project->getDev(), before) << c.typed;
            wizard.refusalBox()->hide();
            step3->setData(QVariant::fromValue(before));
        }
    }
}

TEST_F(WizardTest, ARefusedStepKeepsEverythingTheOperatorTypedOnIt)
{
    DevDevSet* step3 = wizard.plat()->devPage();
    for (QPushButton* leave : {wizard.nextButton(), wizard.prevButton()}) {
        wizard.plat()->setCurrentIndex(2);
        settle();
        const std::pair<NumberEdit*, const char*> typed[] = {
            {step3->sendInterval(), "1234"}, {step3->users(), "50"}, {step3->atOnce(), "40"}};
        for (const auto& t : typed) {
            t.first->setFocus();
            t.first->selectAll();
            QTest::keyClick(t.first, Qt::Key_Delete);
            QTest::keyClicks(t.first, QString::fromUtf8(t.second));
        }
        click(leave);
        ASSERT_EQ(tab(), 2);
        EXPECT_TRUE(refusal().startsWith("并发用户数")) << refusal().toStdString();
        for (const auto& t : typed)
            EXPECT_EQ(t.first->text(), QString::fromUtf8(t.second)) << "was typed, now gone";
        wizard.refusalBox()->hide();
        step3->atOnce()->setText("1");
    }

    // A layer page: the operator's edit and its open section stay.
    wizard.plat()->setCurrentIndex(3);
    settle();
    ProtoSetDlg* step4 = wizard.plat()->layerPage();
    auto* ipPage = static_cast<CopyPage*>(step4->indexWidget(1));
    step4->openPage(1);  // the section the operator types in
    settle();
    ASSERT_TRUE(ipPage->isVisible());
    static_cast<tIPv4Set*>(ipPage->rec.get())->ttl.value = 200;
    CopyPage::failInput = {PROTO_IPV4};
    click(wizard.prevButton());
    ASSERT_EQ(tab(), 3);
    EXPECT_EQ(refusal(), "bad field of 6");
    ASSERT_EQ(step4->indexWidget(1), ipPage) << "the pages were built anew";
    EXPECT_EQ(static_cast<tIPv4Set*>(ipPage->rec.get())->ttl.value, 200u);
    EXPECT_TRUE(ipPage->isVisible()) << "its section stays open";
}

TEST_F(WizardTest, EnterInATypedFieldMovesOnNotBack)
{
    wizard.plat()->setCurrentIndex(2);
    settle();
    NumberEdit* users = wizard.plat()->devPage()->users();
    users->setFocus();
    users->selectAll();
    QTest::keyClicks(users, "6");
    QTest::keyClick(users, Qt::Key_Return);
    settle();
    EXPECT_EQ(tab(), 3);
    EXPECT_EQ(project->getDev().user_count, 6);
    // On the last step there is nowhere to go: Enter leaves the operator there.
    QTest::keyClick(wizard.plat()->layerPage(), Qt::Key_Return);
    settle();
    EXPECT_EQ(tab(), 3);
    EXPECT_TRUE(wizard.isVisible());
}

TEST_F(WizardTest, StrategyPageGivesBackWhatItWasGiven)
{
    struct Case {
        int send, timeout, attempts, users, atOnce, loop;
    };
    const Case cases[] = {
        {300, 3000, 3, 1, 1, 0},
        {0, 100000000, 100000, 999, 30, 3},
        {1000, 0, 0, 100000, 500, 2},  // a project file's values above the typed range
    };
    DevDevSet* step3 = wizard.plat()->devPage();
    for (const Case& c : cases) {
        tDevSet in;
        in.send_inval = c.send;
        in.timeout = c.timeout;
        in.max_time = c.attempts;
        in.user_count = c.users;
        in.couser_count = c.atOnce;
        in.usloop = c.loop;
        in.setName("核心交换机");
        in.role = 2;
        in.total_devices = 7;
        step3->setData(QVariant::fromValue(in));
        QString err;
        EXPECT_TRUE(step3->checkInput(err)) << c.users << " " << err.toStdString();
        const tDevSet out = recordFromVariant<tDevSet>(step3->resultData());
        EXPECT_EQ(out, in) << c.users;
    }
    // Nothing at all: the record's defaults.
    step3->setData(QVariant());
    EXPECT_EQ(step3->sendInterval()->text(), "300");
    EXPECT_EQ(step3->timeout()->text(), "3000");
    EXPECT_EQ(step3->stopCondition()->currentIndex(), 0);
    // A fresh page shows its own initial texts.
    DevDevSet fresh;
    EXPECT_EQ(fresh.sendInterval()->text(), "1000");
    EXPECT_EQ(fresh.timeout()->text(), "1000");
    EXPECT_EQ(fresh.users()->text(), "1");
}

TEST_F(WizardTest, EncapsulationPageShowsOnlyTheChoiceItWasGiven)
{
    DevPacketSet* step2 = wizard.plat()->packetPage();
    struct Case {
        int upper;
        QList<int> enabled;
        int back;
    };
    const Case cases[] = {{1, {1}, 1}, {0, {0}, 0}, {2, {}, 2}, {3, {}, 3}};
    for (const Case& c : cases) {
        step2->setData(QVariant::fromValue(tPacketSet(c.upper, 0)));
        QList<int> enabled;
        for (int id = 0; id < 4; ++id)
            if (step2->upperGroup()->button(id)->isEnabled())
                enabled << id;
        EXPECT_EQ(enabled, c.enabled) << c.upper;
        const tPacketSet out = recordFromVariant<tPacketSet>(step2->resultData());
        EXPECT_EQ(out.upper, c.back) << c.upper;
        EXPECT_EQ(out.lower, 1) << "the link layer cannot be unchecked";
    }
}

TEST_F(WizardTest, LayerPageChecksRunBeforeAnythingIsStored)
{
    wizard.plat()->setCurrentIndex(3);
    settle();
    const auto before = images(*project);

    // The page's own check.
    CopyPage::failInput = {PROTO_UDP};
    click(wizard.okButton());
    EXPECT_EQ(refusal(), "bad field of 8");
    EXPECT_EQ(tab(), 3);
    EXPECT_TRUE(wizard.plat()->layerPage()->indexWidget(2)->isVisible()) << "its section opens";
    EXPECT_EQ(images(*project), before);
    wizard.refusalBox()->hide();

    // The record's own check: an ICMP data length the MTU cannot carry.
    CopyPage::failInput.clear();
    wizard.plat()->setCurrentIndex(0);
    settle();
    chooseProto("ICMP");
    wizard.plat()->setCurrentIndex(3);
    settle();
    auto* icmpPage = static_cast<CopyPage*>(wizard.plat()->layerPage()->indexWidget(2));
    static_cast<tICMPSet*>(icmpPage->rec.get())->data_len = 5000;
    const auto icmpBefore = images(*project);
    click(wizard.okButton());
    EXPECT_TRUE(refusal().startsWith("ICMP")) << refusal().toStdString();
    EXPECT_EQ(images(*project), icmpBefore);
    EXPECT_NE(wizard.result(), QDialog::Accepted);
}

TEST_F(WizardTest, CancelReturnsZeroAndAnEditCopyLeavesTheListedProjectAlone)
{
    tDevSet d = project->getDev();
    d.user_count = 4;
    project->setDev(d);
    const auto imagesBefore = images(*project);
    const tDevSet devBefore = project->getDev();

    DevAddDlg modal;
    auto copy = std::make_shared<ProjectSet>(*project);
    QTimer::singleShot(0, &modal, [&] {
        modal.plat()->setCurrentIndex(2);
        QApplication::processEvents();
        modal.plat()->devPage()->users()->setText("9");
        modal.plat()->setCurrentIndex(0);
        QApplication::processEvents();
        modal.plat()->setCurrentIndex(3);
        QApplication::processEvents();
        QTest::mouseClick(modal.cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(modal.Show(QVariant::fromValue(copy)), 0);
    EXPECT_EQ(copy->getDev().user_count, 9) << "leaving a step stored it in the copy";
    EXPECT_EQ(images(*project), imagesBefore);
    EXPECT_EQ(project->getDev(), devBefore);
}

TEST_F(WizardTest, NothingIsStoredForTcpOrUnknownIds)
{
    const auto before = images(*project);
    tDataSet tcp(PROTO_TCP);
    wizard.setData(PROTO_TCP, layerVariant(&tcp));
    wizard.setData(0, QVariant::fromValue(tProtoSet(PROTO_ICMP)));
    wizard.setData(14, QVariant());
    EXPECT_EQ(images(*project), before);
    EXPECT_EQ(project->getProto().proto, PROTO_DHCPV4);
}

TEST_F(WizardTest, ALeftOverRecordOfAnEarlierRunNeverReachesTheNextProject)
{
    wizard.plat()->setCurrentIndex(2);
    settle();
    wizard.plat()->devPage()->users()->setText("77");
    // A new run starts while step 3 of the old one is still shown.
    auto next = std::make_shared<ProjectSet>();
    wizard.begin(QVariant::fromValue(next));
    settle();
    EXPECT_EQ(next->getDev().user_count, 1);
    EXPECT_EQ(project->getDev().user_count, 1);
    EXPECT_EQ(wizard.plat()->devPage()->users()->text(), "1");
}

}  // namespace
