// Decode-line placement and the field trees of an emulated user's packet records.
#include "engine/pktrecord.h"
#include "engine/pktuser.h"
#include "protocols/recordregistry.h"
#include "ui/kit/navmodel.h"
#include "ui/monitor/msgnode.h"
#include "ui/monitor/usernode.h"

#include <QAbstractItemModelTester>
#include <QByteArray>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TEST(MsgNode, LinesHangUnderTheNewestNodeOneLevelAbove)
{
    MsgNode root(QStringLiteral("Frame 1"), nullptr);
    // depths 1, 2, 1, 2: the second depth-2 line belongs to the second depth-1 line.
    ASSERT_TRUE(root.appendNode(1, QStringLiteral("Ethernet II")));
    ASSERT_TRUE(root.appendNode(2, QStringLiteral("Destination: a")));
    ASSERT_TRUE(root.appendNode(1, QStringLiteral("Internet Protocol")));
    ASSERT_TRUE(root.appendNode(2, QStringLiteral("Version: 4")));

    ASSERT_EQ(root.children.size(), 2u);
    TreeNode* eth = root.children[0];
    TreeNode* ip = root.children[1];
    ASSERT_EQ(eth->children.size(), 1u);
    ASSERT_EQ(ip->children.size(), 1u);
    EXPECT_EQ(eth->children[0]->label(0), QStringLiteral("Destination: a"));
    EXPECT_EQ(ip->children[0]->label(0), QStringLiteral("Version: 4"));
    EXPECT_EQ(ip->children[0]->level, 2);
    EXPECT_EQ(ip->children[0]->parent, ip);

    // A depth-3 line hangs under the newest depth-2 line, in the newest branch.
    ASSERT_TRUE(root.appendNode(3, QStringLiteral("0100 .... = Version")));
    EXPECT_TRUE(eth->children[0]->children.empty());
    ASSERT_EQ(ip->children[0]->children.size(), 1u);
}

TEST(MsgNode, RefusesLinesThatFitNowhere)
{
    MsgNode root(QStringLiteral("Frame 1"), nullptr);
    ASSERT_TRUE(root.appendNode(1, QStringLiteral("Ethernet II")));
    // Two levels below the only depth-1 line: no open branch at depth 2.
    EXPECT_FALSE(root.appendNode(3, QStringLiteral("too deep")));
    // The root's own level and above are not its to place.
    EXPECT_FALSE(root.appendNode(0, QStringLiteral("next frame")));
    MsgNode leaf(QStringLiteral("alone"), nullptr);
    EXPECT_FALSE(leaf.appendNode(2, QStringLiteral("no branch")));
    EXPECT_EQ(root.children.size(), 1u);
    EXPECT_TRUE(root.children[0]->children.empty());
    EXPECT_TRUE(leaf.children.empty());
}

TEST(MsgNode, TextIsTrimmedAndShownInEveryColumn)
{
    MsgNode root(QStringLiteral("  \tFrame 7: 60 bytes  \n"), nullptr);
    ASSERT_TRUE(root.appendNode(1, QStringLiteral("    Ethernet II, Src: x   ")));
    EXPECT_EQ(root.label(0), QStringLiteral("Frame 7: 60 bytes"));
    EXPECT_EQ(root.label(3), QStringLiteral("Frame 7: 60 bytes"));
    EXPECT_EQ(root.children[0]->label(0), QStringLiteral("Ethernet II, Src: x"));
    EXPECT_EQ(root.color(0), QColor(Qt::black));
}

TEST(MsgNode, TreeInAModelPassesTheModelTester)
{
    NavModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    auto* root = new MsgNode(QStringLiteral("Frame 1"), nullptr);
    root->appendNode(1, QStringLiteral("a"));
    root->appendNode(2, QStringLiteral("a.1"));
    root->appendNode(1, QStringLiteral("b"));
    model.pushBack(root);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex r = model.index(0, 0);
    EXPECT_EQ(model.rowCount(r), 2);
    EXPECT_EQ(model.data(model.index(0, 0, model.index(0, 0, r))).toString(), QStringLiteral("a.1"));
}

// Ethernet / IPv4 192.0.2.1 -> 192.0.2.2 / ICMP echo request with 8 data bytes.
const char kEchoFrame[] =
    "020000000002020000000001080045000024000100004001f6d4c0000201c000020208006668000100016162636465666768";

PktRecord echoRecord(unsigned char status)
{
    protocols::registerRecords();
    const QByteArray bytes = QByteArray::fromHex(kEchoFrame);
    wire::Packet packet(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return PktRecord(1, PktRecord::kSent, status, &packet);
}

void visit(TreeNode* node, const std::function<void(TreeNode*)>& f)
{
    f(node);
    for (TreeNode* c : node->children)
        visit(c, f);
}

TEST(UserNode, EchoRecordUnfoldsIntoItsThreeLayersAndTheirFields)
{
    UserNode root(echoRecord(PS_SUCCESS));
    EXPECT_EQ(root.level, 0);
    EXPECT_FALSE(root.label(0).isEmpty());
    ASSERT_EQ(root.children.size(), 3u);
    for (TreeNode* layer : root.children) {
        EXPECT_EQ(layer->level, 1);
        EXPECT_EQ(layer->parent, &root);
        EXPECT_FALSE(layer->children.empty()) << layer->label(0).toStdString();
        EXPECT_FALSE(layer->label(0).isEmpty());
    }
    // The IPv4 layer's fields carry the addresses of the frame.
    QStringList ipTexts;
    visit(root.children[1], [&](TreeNode* n) { ipTexts << n->label(0); });
    EXPECT_TRUE(ipTexts.join('\n').contains(QStringLiteral("192.0.2.1"))) << ipTexts.join('\n').toStdString();
    EXPECT_TRUE(ipTexts.join('\n').contains(QStringLiteral("192.0.2.2")));
    // Every node of a successful record is black.
    visit(&root, [](TreeNode* n) { EXPECT_EQ(n->color(0), QColor(Qt::black)); });
}

TEST(UserNode, EveryNodeOfAFailedRecordIsRed)
{
    struct Case {
        unsigned char status;
        QColor color;
    };
    const Case cases[] = {
        {PS_TIMEOUT, QColor(Qt::red)},  {PS_FAILED, QColor(Qt::red)},
        {PS_SUCCESS, QColor(Qt::black)}, {PS_SEND, QColor(Qt::black)},
        {PS_INIT, QColor(Qt::black)},
    };
    for (const Case& c : cases) {
        UserNode root(echoRecord(c.status));
        int nodes = 0;
        visit(&root, [&](TreeNode* n) {
            ++nodes;
            EXPECT_EQ(n->color(0), c.color) << int(c.status);
            EXPECT_EQ(n->color(2), c.color) << int(c.status);
        });
        EXPECT_GT(nodes, 4);
    }
}

TEST(UserNode, EmptyRecordGivesARootWithoutChildren)
{
    PktRecord empty(1, PktRecord::kSent, PS_SEND, nullptr);
    UserNode root(empty);
    EXPECT_TRUE(root.children.empty());
}

}  // namespace
