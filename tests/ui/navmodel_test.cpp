// Tree model over TreeNode forests: structure, ownership and change signalling.
#include "ui/kit/navmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

int g_alive = 0;

class TestNode : public TreeNode
{
public:
    TestNode(const QString& name, TreeNode* parent = nullptr, const void* tag = nullptr)
        : TreeNode(parent, false), name(name), tag(tag)
    {
        ++g_alive;
        if (parent)
            parent->children.push_back(this);
    }
    ~TestNode() override { --g_alive; }
    QString label(int column) override
    {
        return column == 0 ? name : name + QStringLiteral("#%1").arg(column);
    }
    QColor color(int column) override { return column == 1 ? QColor(Qt::red) : TreeNode::color(column); }
    bool isDataEqual(const void* data) override { return tag && data == tag; }

    QString name;
    const void* tag;
};

// a
// |- a1
// |  |- a1x
// |  `- a1y
// `- a2
//    `- a2x
// b
// `- b1
//    `- b1x
// c
struct Forest {
    TestNode* a = new TestNode("a");
    TestNode* a1 = new TestNode("a1", a);
    TestNode* a1x = new TestNode("a1x", a1);
    TestNode* a1y = new TestNode("a1y", a1);
    TestNode* a2 = new TestNode("a2", a);
    TestNode* a2x = new TestNode("a2x", a2);
    TestNode* b = new TestNode("b");
    TestNode* b1 = new TestNode("b1", b);
    TestNode* b1x = new TestNode("b1x", b1);
    TestNode* c = new TestNode("c");

    void pushInto(NavModel& m) const
    {
        m.pushBack(a);
        m.pushBack(b);
        m.pushBack(c);
    }
};

QStringList names(const std::vector<TreeNode*>& nodes)
{
    QStringList out;
    for (TreeNode* n : nodes)
        out << n->label(0);
    return out;
}

// Collects what QAbstractItemModelTester reports, so a broken contract fails the test.
class TesterLog
{
public:
    TesterLog()
    {
        s_messages = &messages;
        previous = qInstallMessageHandler(&TesterLog::handler);
    }
    ~TesterLog()
    {
        qInstallMessageHandler(previous);
        s_messages = nullptr;
    }
    QStringList messages;

private:
    static void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
    {
        if (s_messages && type >= QtWarningMsg && ctx.category
            && QByteArray(ctx.category) == "qt.modeltest")
            s_messages->append(msg);
    }
    static QStringList* s_messages;
    QtMessageHandler previous = nullptr;
};
QStringList* TesterLog::s_messages = nullptr;

// A screen model: updateData builds its tree from its own data.
class RebuildingModel : public NavModel
{
public:
    using NavModel::NavModel;
    void updateData(void*) override
    {
        ++updates;
        Forest f;
        f.pushInto(*this);
    }
    int updates = 0;
};

// Changes its data before announcing it: the harness must notice.
class AppendFirstModel : public NavModel
{
public:
    using NavModel::NavModel;
    void appendUnannounced(TreeNode* node)
    {
        roots.push_back(node);
        const int row = static_cast<int>(roots.size()) - 1;
        beginInsertRows(QModelIndex(), row, row);
        endInsertRows();
    }
};

// A subclass that answers its own display text and hands the rest to the base.
class RelabellingModel : public NavModel
{
public:
    using NavModel::NavModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (role == Qt::DisplayRole && index.isValid())
            return QStringLiteral("[%1]").arg(NavModel::data(index, role).toString());
        return NavModel::data(index, role);
    }
};

} // namespace

TEST(NavModelTest, EmptyModelHasNothing)
{
    NavModel m;
    TestNode stray("stray");
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.columnCount(), 1);
    EXPECT_FALSE(m.isValid(&stray));
    EXPECT_FALSE(m.isValid(nullptr));
    EXPECT_TRUE(m.getNodeByLevel(0).empty());
    EXPECT_EQ(m.findData(&stray), nullptr);
    EXPECT_FALSE(m.index(0, 0).isValid());
}

TEST(NavModelTest, HeaderTitleAndFlags)
{
    NavModel m;
    m.setHeaderTitle("Devices");
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Devices");
    EXPECT_EQ(m.headerData(0, Qt::Vertical).toString(), "Devices");
    EXPECT_FALSE(m.headerData(1, Qt::Horizontal).isValid());
    EXPECT_FALSE(m.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    Forest f;
    f.pushInto(m);
    EXPECT_EQ(m.flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_EQ(m.flags(m.index(0, 0)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

TEST(NavModelTest, IndexParentAndRowsFollowTheTree)
{
    NavModel m;
    Forest f;
    f.pushInto(m);

    EXPECT_EQ(m.rowCount(), 3);
    const QModelIndex a = m.index(0, 0);
    const QModelIndex a2 = m.index(1, 0, a);
    const QModelIndex a2x = m.index(0, 0, a2);
    ASSERT_TRUE(a2x.isValid());
    EXPECT_EQ(NavModel::nodeFromIndex(a2x), f.a2x);
    EXPECT_EQ(m.rowCount(a), 2);
    EXPECT_EQ(m.rowCount(m.index(0, 0, a)), 2);
    EXPECT_EQ(m.rowCount(a2x), 0);

    // The parent of a third-level node: its row in the grandparent's list, column 0.
    const QModelIndex p = m.parent(a2x);
    EXPECT_EQ(p.row(), 1);
    EXPECT_EQ(p.column(), 0);
    EXPECT_EQ(NavModel::nodeFromIndex(p), f.a2);
    EXPECT_EQ(m.parent(m.parent(a2x)), a);
    EXPECT_FALSE(m.parent(a).isValid());

    struct Case {
        int row, column;
        bool valid;
    };
    const Case cases[] = {{-1, 0, false}, {3, 0, false}, {2, 0, true}, {0, -1, false}, {0, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(m.index(c.row, c.column).isValid(), c.valid) << c.row << "," << c.column;

    // Cells beyond column 0 have no children.
    m.setColumnCount(2);
    const QModelIndex aCol1 = m.index(0, 1);
    ASSERT_TRUE(aCol1.isValid());
    EXPECT_EQ(m.rowCount(aCol1), 0);
    EXPECT_FALSE(m.index(0, 0, aCol1).isValid());

    // A node that left the tree reports no rows.
    std::unique_ptr<TreeNode> gone = m.removeItem(a2);
    EXPECT_EQ(m.rowCount(a2), 0);
    EXPECT_FALSE(m.parent(a2x).isValid());
}

TEST(NavModelTest, DataAnswersEveryRoleFromTheNode)
{
    NavModel m;
    m.setColumnCount(2);
    Forest f;
    f.pushInto(m);
    const QModelIndex b1 = m.index(0, 0, m.index(1, 0));
    const QModelIndex b1c1 = m.index(0, 1, m.index(1, 0));
    EXPECT_EQ(m.data(b1).toString(), "b1");
    EXPECT_EQ(m.data(b1c1).toString(), "b1#1");
    EXPECT_EQ(m.data(b1c1, Qt::ToolTipRole).toString(), "b1#1");
    EXPECT_EQ(m.data(b1, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    EXPECT_EQ(m.data(b1c1, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(m.data(b1, Qt::UserRole).toULongLong(), reinterpret_cast<quintptr>(f.b1));
    EXPECT_FALSE(m.data(b1, Qt::DecorationRole).isValid());
    EXPECT_FALSE(m.data(QModelIndex()).isValid());
}

TEST(NavModelTest, NodeIsFoundThroughTheUserRole)
{
    // Any model whose user role holds the node's address is navigable.
    TestNode node("n");
    QStandardItemModel other;
    auto* item = new QStandardItem("x");
    item->setData(QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(&node)), Qt::UserRole);
    other.appendRow(item);
    EXPECT_EQ(NavModel::nodeFromIndex(other.index(0, 0)), &node);
    EXPECT_EQ(NavModel::nodeFromIndex(QModelIndex()), nullptr);

    // A subclass overriding data() keeps the tree walkable.
    RelabellingModel m;
    Forest f;
    f.pushInto(m);
    const QModelIndex a1y = m.index(1, 0, m.index(0, 0, m.index(0, 0)));
    EXPECT_EQ(m.data(a1y).toString(), "[a1y]");
    EXPECT_EQ(m.parent(a1y).row(), 0);
    EXPECT_EQ(m.rowCount(m.index(0, 0)), 2);
    std::unique_ptr<TreeNode> removed = m.removeItem(a1y);
    EXPECT_EQ(removed.get(), f.a1y);
    EXPECT_EQ(f.a1->children.size(), 1u);
}

TEST(NavModelTest, GetNodeByLevelIsDepthFirst)
{
    NavModel m;
    Forest f;
    f.pushInto(m);
    EXPECT_EQ(names(m.getNodeByLevel(0)), QStringList({"a", "b", "c"}));
    EXPECT_EQ(names(m.getNodeByLevel(1)), QStringList({"a1", "a2", "b1"}));
    EXPECT_EQ(names(m.getNodeByLevel(2)), QStringList({"a1x", "a1y", "a2x", "b1x"}));
    EXPECT_TRUE(m.getNodeByLevel(3).empty());
    EXPECT_TRUE(m.getNodeByLevel(-1).empty());

    // The node a search starts on is not examined itself.
    std::vector<TreeNode*> below;
    f.a->getNodeByLevel(below, 0);
    EXPECT_TRUE(below.empty());
}

TEST(NavModelTest, FindDataSearchesDepthFirst)
{
    NavModel m;
    int tagA2 = 0, tagB1x = 0, missing = 0;
    auto* a = new TestNode("a");
    new TestNode("a1", a);
    auto* a2 = new TestNode("a2", a, &tagA2);
    auto* b = new TestNode("b");
    auto* b1x = new TestNode("b1x", new TestNode("b1", b), &tagB1x);
    m.pushBack(a);
    m.pushBack(b);
    EXPECT_EQ(m.findData(&tagA2), a2);
    EXPECT_EQ(m.findData(&tagB1x), b1x);
    EXPECT_EQ(m.findData(&missing), nullptr);
    EXPECT_EQ(a->indexOf(a2), 1);
    EXPECT_EQ(b->indexOf(b1x), 0);
    EXPECT_EQ(a->indexOf(b1x), -1);
    EXPECT_EQ(a->indexOf(a), -1);
}

TEST(NavModelTest, RemoveItemHandsTheNodeOut)
{
    const int before = g_alive;
    {
        NavModel m;
        Forest f;
        f.pushInto(m);

        // Top level: exactly that root leaves, the others keep their order, it stays alive.
        std::unique_ptr<TreeNode> b = m.removeItem(m.index(1, 0));
        ASSERT_EQ(b.get(), f.b);
        EXPECT_EQ(m.rowCount(), 2);
        EXPECT_EQ(NavModel::nodeFromIndex(m.index(0, 0)), f.a);
        EXPECT_EQ(NavModel::nodeFromIndex(m.index(1, 0)), f.c);
        EXPECT_EQ(b->children.front(), f.b1); // subtree intact
        EXPECT_FALSE(m.isValid(f.b1x));

        // Third level.
        const QModelIndex a1x = m.index(0, 0, m.index(0, 0, m.index(0, 0)));
        std::unique_ptr<TreeNode> x = m.removeItem(a1x);
        EXPECT_EQ(x.get(), f.a1x);
        EXPECT_EQ(f.a1->children.size(), 1u);
        EXPECT_EQ(f.a1->children.front(), f.a1y);

        // Dropping what was handed out frees it.
        const int alive = g_alive;
        x.reset();
        EXPECT_EQ(g_alive, alive - 1);

        // Nothing happens for an invalid index or one of another model.
        NavModel other;
        Forest g;
        g.pushInto(other);
        EXPECT_EQ(m.removeItem(QModelIndex()), nullptr);
        EXPECT_EQ(m.removeItem(other.index(0, 0)), nullptr);
        EXPECT_EQ(m.rowCount(), 2);
        EXPECT_EQ(other.rowCount(), 3);
    }
    EXPECT_EQ(g_alive, before);
}

TEST(NavModelTest, ModelOwnsItsNodes)
{
    const int before = g_alive;
    auto* m = new NavModel;
    Forest f;
    f.pushInto(*m);
    m->pushBack(f.a);   // already there: not listed twice
    m->pushBack(nullptr);
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(g_alive, before + 10);
    m->clearData();
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_EQ(g_alive, before);

    Forest g;
    g.pushInto(*m);
    delete m;
    EXPECT_EQ(g_alive, before);
}

TEST(NavModelTest, UpdateModelResetsOnce)
{
    RebuildingModel m;
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&m, &QAbstractItemModel::rowsInserted);

    m.updateModel(true);
    EXPECT_EQ(m.updates, 1);
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);

    const int alive = g_alive;
    m.updateModel(true); // old nodes go, new ones come
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(g_alive, alive);

    m.updateModel(false); // keeps the roots and appends the rebuilt ones
    EXPECT_EQ(m.updates, 3);
    EXPECT_EQ(m.rowCount(), 6);
    EXPECT_EQ(resets.count(), 3);
}

TEST(NavModelTest, ContractHoldsThroughEveryChange)
{
    TesterLog log;
    RebuildingModel m;
    m.setColumnCount(2);
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);

    Forest f;
    f.pushInto(m);
    m.pushBack(new TestNode("d"));
    std::unique_ptr<TreeNode> r1 = m.removeItem(m.index(1, 0, m.index(0, 0)));      // a2
    std::unique_ptr<TreeNode> r2 = m.removeItem(m.index(0, 0, m.index(0, 0, m.index(1, 0)))); // b1x
    std::unique_ptr<TreeNode> r3 = m.removeItem(m.index(0, 0));                       // a
    m.updateModel(false);
    m.updateModel(true);
    m.clearData();
    m.pushBack(new TestNode("e"));
    EXPECT_TRUE(log.messages.isEmpty()) << log.messages.join("\n").toStdString();
    EXPECT_EQ(m.rowCount(), 1);
}

TEST(NavModelTest, ContractHarnessSeesDataChangedBeforeItsSignal)
{
    TesterLog log;
    AppendFirstModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    m.appendUnannounced(new TestNode("late"));
    EXPECT_FALSE(log.messages.isEmpty());
}
