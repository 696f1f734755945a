// The captured-packet table over the paged record store, the decode tree of a row and
// the capture-filter word list.
#include <QAbstractItemModelTester>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/msgrecordmanager.h"
#include "ui/capture/devicecapmodel.h"
#include "ui/capture/filterlistmodel.h"
#include "ui/capture/tsharkproc.h"
#include "ui/kit/navmodel.h"
#include "ui/capturefixture.h"

using capturetest::InTempFolder;

namespace {

MsgRecord record(int number, const std::string& info, float time = 0.0f)
{
    MsgRecord r;
    r.number = number;
    r.time = time;
    r.setSource("192.0.2." + std::to_string(number % 250 + 1));
    r.setDestination("198.51.100.9");
    r.setProtocol("UDP");
    r.length = 60 + number;
    r.setInfo(info);
    return r;
}

// A decode whose lines name the packet, so a tree can be told apart.
std::string detail(int n)
{
    const std::string p = std::to_string(n);
    return "Frame " + p + ": 60 bytes\n    Frame Number: " + p + "\nUser Datagram Protocol\n"
           "    Source Port: " + p + "\n        [Stream: " + p + "]\n    Destination Port: 9000\n";
}

QString cell(const QAbstractItemModel& m, int row, int column)
{
    return m.data(m.index(row, column)).toString();
}

QStringList labels(NavModel& tree, const QModelIndex& parent = QModelIndex())
{
    QStringList out;
    for (int r = 0; r < tree.rowCount(parent); ++r) {
        const QModelIndex i = tree.index(r, 0, parent);
        out << QString(tree.rowCount(i) ? "+" : "") + tree.data(i).toString();
        for (const QString& s : labels(tree, i))
            out << "  " + s;
    }
    return out;
}

class CaptureModel : public InTempFolder {};

}  // namespace

TEST_F(CaptureModel, ProvisionalRowIsInsertedUpdatedAndCompletedInPlace)
{
    DeviceCapModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(m.setPort("zte0"));
    EXPECT_EQ(m.rowCount(), 0);

    // Half a summary line first, then the whole one: the row is told it changed.
    MsgRecord half = record(1, "");
    half.setSource("");
    half.time = 0.0059f;
    m.addVirDevice(half, "Frame 1\n");
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(cell(m, 0, 2), "");
    int changed = 0;
    QObject::connect(&m, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) {
                         changed += a.row() <= 0 && b.row() >= 0 && b.column() == 6;
                     });
    m.addVirDevice(record(1, "first", 1.5f), "Frame 1\n    more\n");
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(cell(m, 0, 2), "192.0.2.2");
    EXPECT_EQ(cell(m, 0, 1), "1.500000");
    EXPECT_EQ(m.getVirDetail(), "Frame 1\n    more\n");

    // Completed: same row count, the stored packet in its place, announced again.
    m.addDevice(record(1, "stored", 1234.56789f), detail(1));
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(m.hasVirDevice());
    EXPECT_EQ(cell(m, 0, 6), "stored");
    EXPECT_EQ(cell(m, 0, 1), "1234.567871");
    EXPECT_EQ(m.getVirDetail(), "");

    m.addDevice(record(2, "second"), detail(2));
    m.addVirDevice(record(3, "open"), "Frame 3\n");
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(cell(m, 2, 6), "open");
    m.dropVirDevice();
    EXPECT_EQ(m.rowCount(), 2);

    m.addVirDevice(record(3, "open"), "Frame 3\n");
    m.clearAll();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.getVirDetail(), "");
    EXPECT_FALSE(QFile::exists(".data/zte0/0.qvr"));
}

// tshark's output is taken a slice at a time: each slice's packets are one insertion,
// written to the store a page file at a time, and read back right across pages.
TEST_F(CaptureModel, RowsArriveInBatchesOneInsertionEach)
{
    DeviceCapModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(m.setPort("zte0"));
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    int changedRow = -1;
    QObject::connect(&m, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex&) { changedRow = a.row(); });
    auto batch = [](int from, int to) {
        std::vector<MsgRow> rows;
        for (int n = from; n <= to; ++n)
            rows.push_back(MsgRow{record(n, "row " + std::to_string(n), 0.25f * n), detail(n)});
        return rows;
    };

    m.addDevices(batch(0, 99));
    // The open packet at the end, then a batch whose first packet completes it.
    m.addVirDevice(record(100, "open"), "Frame 100\n");
    m.addDevices(batch(100, 299));
    m.addDevices({});
    m.addDevices(batch(300, 300));
    const std::vector<std::pair<int, int>> expected{{0, 99}, {100, 100}, {101, 299}, {300, 300}};
    EXPECT_EQ(inserted, expected);
    EXPECT_EQ(changedRow, 100) << "the open row now shows the completed packet";
    ASSERT_EQ(m.rowCount(), 301);
    EXPECT_FALSE(m.hasVirDevice());
    for (int r : {300, 0, 127, 128, 255, 256, 100, 299}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cell(m, r, 0), QString::number(r));
        EXPECT_EQ(cell(m, r, 6), QString("row %1").arg(r));
        MsgRecord got;
        std::string text;
        ASSERT_TRUE(m.getPacket(m.index(r, 0), got, text));
        EXPECT_EQ(text, detail(r));
    }
    for (const char* page : {".data/zte0/0.qvr", ".data/zte0/1.qvr", ".data/zte0/2.qvr"})
        EXPECT_TRUE(QFile::exists(page)) << page;
}

TEST_F(CaptureModel, ColumnsHeadersAndAlignment)
{
    DeviceCapModel m;
    ASSERT_TRUE(m.setPort("zte0"));
    m.addDevice(record(7, "Echo (ping) request 例え", 1.5f), detail(7));
    const QStringList expected{"7", "1.500000", "192.0.2.8", "198.51.100.9", "UDP", "67",
                               "Echo (ping) request 例え"};
    const QStringList headers{"序号", "时间", "源地址", "目的地址", "协议", "长度", "信息"};
    ASSERT_EQ(m.columnCount(), 7);
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(cell(m, 0, c), expected[c]) << c;
        EXPECT_EQ(m.data(m.index(0, c), Qt::ToolTipRole).toString(), expected[c]) << c;
        EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString(), headers[c]);
        EXPECT_EQ(m.headerData(c, Qt::Vertical).toString(), headers[c]);
        EXPECT_EQ(m.data(m.index(0, c), Qt::TextAlignmentRole).toInt(),
                  c == 0 || c == 4 || c == 5 ? 132 : 129);
    }
    EXPECT_FALSE(m.headerData(7, Qt::Horizontal).isValid());
    EXPECT_FALSE(m.data(m.index(0, 6), Qt::EditRole).isValid());
    EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(CaptureModel, ThreeHundredRowsOverThreePagesReadBackInAnyOrder)
{
    TSharkProc proc(0, "zte0", "zte0");
    DeviceCapModel& m = *proc.getModel();
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int n = 1; n <= 300; ++n)
        m.addDevice(record(n, "packet " + std::to_string(n)), detail(n));
    ASSERT_EQ(m.rowCount(), 300);
    ASSERT_TRUE(QFile::exists(".data/zte0/2.qvr"));

    std::vector<int> order(300);
    for (int i = 0; i < 300; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(22));
    for (int row : order) {
        ASSERT_EQ(cell(m, row, 0).toInt(), row + 1) << row;
        ASSERT_EQ(cell(m, row, 6), QString("packet %1").arg(row + 1));
        MsgRecord r;
        std::string d;
        ASSERT_TRUE(m.getPacket(m.index(row, 0), r, d));
        ASSERT_EQ(d, detail(row + 1));
    }

    // Row 5's tree right after row 290's: built from row 5's own decode.
    NavModel tree;
    ASSERT_TRUE(proc.ParseTree(m.index(290, 3), &tree));
    tree.clearData();
    ASSERT_TRUE(proc.ParseTree(m.index(5, 3), &tree));
    EXPECT_EQ(labels(tree), (QStringList{"+Frame 6: 60 bytes", "  Frame Number: 6",
                                         "+User Datagram Protocol", "  +Source Port: 6",
                                         "    [Stream: 6]", "  Destination Port: 9000"}));
}

TEST_F(CaptureModel, UnreadableStoredRowShowsDashesNotTheProvisionalPacket)
{
    DeviceCapModel m;
    ASSERT_TRUE(m.setPort("zte0"));
    for (int n = 1; n <= 200; ++n)
        m.addDevice(record(n, "packet"), detail(n));
    m.addVirDevice(record(201, "still arriving"), "Frame 201\n");
    ASSERT_EQ(cell(m, 150, 0), "151");  // page 1 held now
    {
        QFile page(".data/zte0/0.qvr");
        ASSERT_TRUE(page.open(QIODevice::ReadWrite));
        page.seek(5 * 600);
        page.write(QByteArray(900, '\xff'));
    }
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(cell(m, 100, c), "--") << c;
    EXPECT_EQ(cell(m, 200, 6), "still arriving");
    EXPECT_EQ(cell(m, 200, 0), "201");
    MsgRecord r;
    std::string d;
    EXPECT_FALSE(m.getPacket(m.index(100, 0), r, d));
}

TEST_F(CaptureModel, DecodeTreeHangsLinesByTheirDepth)
{
    TSharkProc proc(0, "zte0", "zte0");
    DeviceCapModel& m = *proc.getModel();
    NavModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // A line deeper than any open branch, and one before any root, are dropped.
    m.addDevice(record(1, "a"),
                "        orphan\nEthernet II\n    Destination: b\n        Address: b\n"
                "    Source: a\n        Address: a\n                too deep\n   three blanks\n");
    ASSERT_TRUE(proc.ParseTree(m.index(0, 0), &tree));
    EXPECT_EQ(labels(tree), (QStringList{"+Ethernet II", "  +Destination: b", "    Address: b",
                                         "  +Source: a", "    Address: a", "three blanks"}));

    // No decode text, no tree.
    tree.clearData();
    m.addDevice(record(2, "b"), "");
    EXPECT_FALSE(proc.ParseTree(m.index(1, 0), &tree));
    EXPECT_EQ(tree.rowCount(), 0);
    EXPECT_FALSE(proc.ParseTree(QModelIndex(), &tree));

    // The provisional row's tree comes from its own decode.
    m.addVirDevice(record(3, "c"), "Frame 3\n    Arrival\n");
    ASSERT_TRUE(proc.ParseTree(m.index(2, 0), &tree));
    EXPECT_EQ(labels(tree), (QStringList{"+Frame 3", "  Arrival"}));
}

TEST(CaptureFilterWords, TheFullListInOrder)
{
    const QStringList words = FilterListModel::getModelList();
    ASSERT_EQ(words.size(), 82);
    EXPECT_EQ(words.first(), "ether proto");
    EXPECT_EQ(words.last(), "wlan ta");
    EXPECT_EQ(words.count("clnp"), 2);
    EXPECT_EQ(words.count("l1"), 2);
    EXPECT_EQ(words.indexOf("action"), 27);
    // Past the protocol names the words are in alphabetical order.
    QStringList rest = words.mid(27);
    QStringList sorted = rest;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(rest, sorted);
}
