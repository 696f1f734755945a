// The host dialog and the protocol overview, driven as an operator does.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/kit/kitresources.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/quimessagebox.h"
#include "ui/main/portsetdlg.h"
#include "ui/main/registertype.h"
#include "ui/main/supportprotodlg.h"

namespace {

class PortSetDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initKitResources();
        registerType();
        dlg.show();
        QUIMessageBox::Instance()->hide();
    }
    // ASCII is typed key by key; other characters arrive as input-method text.
    void type(QLineEdit* edit, const QString& text)
    {
        edit->clear();
        for (QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(edit, c.toLatin1());
            else
                edit->insert(QString(c));
        }
    }
    PortSetDlg dlg;
};

TEST_F(PortSetDlgTest, TypedFieldsBecomeTheHostRecord)
{
    EXPECT_EQ(dlg.addressEdit()->placeholderText(), "请输入机框地址");
    EXPECT_EQ(dlg.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.defaultButton()->text(), "默认端口");
    type(dlg.addressEdit(), "192.0.2.7");
    type(dlg.userEdit(), "操作员");
    type(dlg.passwordEdit(), "secret");
    QTest::mouseClick(dlg.defaultButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.portEdit()->text(), "22606");
    QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QVariant v = dlg.resultData();
    EXPECT_STREQ(v.typeName(), "tHostSet");
    const tHostSet host = v.value<tHostSet>();
    EXPECT_STREQ(host.host, "192.0.2.7");
    EXPECT_STREQ(host.user, "操作员");
    EXPECT_STREQ(host.password, "secret");
    EXPECT_EQ(host.port, 22606);
}

TEST_F(PortSetDlgTest, PortsThatAreNoNumbersGiveZero)
{
    const struct {
        const char* typed;
        int port;
    } table[] = {{"abc", 0}, {"", 0}, {"8080", 8080}, {"12x", 0}, {"0x10", 0}};
    for (const auto& r : table) {
        type(dlg.portEdit(), r.typed);
        EXPECT_EQ(dlg.resultData().value<tHostSet>().port, r.port) << r.typed;
    }
}

TEST_F(PortSetDlgTest, OverlongTextIsRefusedWithTheDialogOpen)
{
    const struct {
        QLineEdit* edit;
        int capacity;
        const char* field;
    } table[] = {{dlg.addressEdit(), 127, "机框地址"}, {dlg.userEdit(), 63, "用户名"}, {dlg.passwordEdit(), 15, "密码"}};
    for (const auto& r : table) {
        SCOPED_TRACE(r.field);
        for (QLineEdit* e : {dlg.addressEdit(), dlg.userEdit(), dlg.passwordEdit()}) e->clear();
        dlg.setResult(-1);
        // Just fits: taken whole.
        type(r.edit, QString(r.capacity, 'a'));
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        dlg.show();
        dlg.setResult(-1);
        // One byte more (here a two-byte character at the end): refused, nothing cut.
        type(r.edit, QString(r.capacity - 1, 'a') + QStringLiteral("é"));
        QUIMessageBox::Instance()->hide();
        QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), -1);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(QUIMessageBox::Instance()->isVisible());
        EXPECT_TRUE(QUIMessageBox::Instance()->infoLabel()->text().contains(QString::fromUtf8(r.field)));
        r.edit->clear();
    }
    QUIMessageBox::Instance()->hide();
}

TEST_F(PortSetDlgTest, CancelRejects)
{
    type(dlg.addressEdit(), "192.0.2.9");
    QTest::mouseClick(dlg.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(SupportProtoDlg, EveryGroupOpenEveryProtocolCheckedNothingChangeable)
{
    initKitResources();
    SupportProtoDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(540, 420));
    const char* boxes[] = {"Multicast", "Access", "Others"};
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(dlg.groupBox(g)->text(), boxes[g]);
        EXPECT_TRUE(dlg.groupBox(g)->isChecked());
        EXPECT_FALSE(dlg.groupBox(g)->isEnabled());
    }
    ProtoSelectModel* m = dlg.model();
    EXPECT_EQ(m->mode(), 1);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "支持");
    ASSERT_EQ(m->rowCount(), 3);
    QStringList groups;
    int protocols = 0;
    for (int r = 0; r < 3; ++r) {
        const QModelIndex g = m->index(r, 0);
        groups << g.data().toString();
        EXPECT_TRUE(dlg.view()->isExpanded(g));
        for (int c = 0; c < m->rowCount(g); ++c, ++protocols)
            EXPECT_EQ(m->index(c, 1, g).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    }
    EXPECT_EQ(groups, QStringList({"Multicast", "Access", "Other"}));
    EXPECT_EQ(protocols, 6);
    EXPECT_EQ(dlg.view()->columnWidth(0), 350);

    // A click on a check box changes nothing.
    const QModelIndex dhcp = m->index(1, 1, m->index(1, 0));
    const QRect cell = dlg.view()->visualRect(dhcp);
    QTest::mouseClick(dlg.view()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseClick(dlg.groupBox(0), Qt::LeftButton);
    EXPECT_EQ(dhcp.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(dlg.groupBox(0)->isChecked());
}

}  // namespace
