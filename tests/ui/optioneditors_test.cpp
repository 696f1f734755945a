// The option and tag table and the group-record table: what a row shows, what typed
// keys in the delegates' editors store, and every edit the record cannot hold refused
// with the row unchanged and a message naming the column.
#include "ui/config/magicoptionmodel.h"
#include "ui/config/optionnames.h"
#include "ui/config/sourceaddrmodel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/tablecells.h"

#include <functional>
#include <string>

namespace {

tMagicOpt bytesOpt(unsigned short code, std::initializer_list<unsigned char> bytes)
{
    std::vector<unsigned char> v(bytes);
    tMagicOpt o(code, v.data(), int(v.size()));
    o.hex = 1;
    return o;
}

tMagicOpt textOpt(unsigned short code, const char* text)
{
    tMagicOpt o;
    o.code = code;
    EXPECT_TRUE(o.setText(text, false));
    return o;
}

// A view over a model with one delegate, shown so that editors can open.
struct Table {
    QTableView view;
    TableCells cells{&view};
    Table(QAbstractItemModel* model, QAbstractItemDelegate* delegate)
    {
        view.setModel(model);
        view.setItemDelegate(delegate);
        view.resize(700, 300);
        view.show();
    }
    void type(int row, int column, const QString& keys) { ASSERT_TRUE(cells.type(row, column, keys)); }
    QStringList choose(int row, int column, int index) { return cells.choose(row, column, index); }
};

QStringList rowTexts(const QAbstractItemModel& m, int row)
{
    QStringList out;
    for (int c = 0; c < m.columnCount(); ++c)
        out << m.index(row, c).data().toString();
    return out;
}

}  // namespace

TEST(OptionNames, TablesAndCodeTexts)
{
    EXPECT_EQ(strOptTypes.size(), 22);
    EXPECT_EQ(strPppoEOptTypes.size(), 18);
    EXPECT_EQ(igmpTypes.size(), 5);
    EXPECT_EQ(mapCode.size(), 11);
    EXPECT_FALSE(strOptTypes.contains(60));
    EXPECT_EQ(codeText(0x35, strOptTypes.value(0x35), 4), "0x0035 (DHCP Message Type)");
    EXPECT_EQ(codeText(0x65, mapCode.value(0x65), 2), "0x65 (PADS)");
    EXPECT_EQ(codeText(0x22, igmpTypes.value(0x22), 2), "0x22 (IGMPv3 Report)");
    EXPECT_EQ(codeText(0x00, mapCode.value(0x00), 2), QString::fromUtf8("0x00 (PPP 会话)"));
    EXPECT_EQ(codeText(200, QString(), 4), "0x00c8 ()");
    struct Case {
        const char* text;
        bool ok;
        int code;
    } cases[] = {{"0x0035 (DHCP Message Type)", true, 0x35}, {"35", true, 0x35}, {"0x00c8 ()", true, 200},
                 {"ffff", true, 0xFFFF},  {"", false, 0},   {" ", false, 0},      {"10000", false, 0},
                 {"zz (x)", false, 0}};
    for (const Case& c : cases) {
        int code = -1;
        EXPECT_EQ(codeFromText(c.text, code), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
}

TEST(MagicOptionModel, RowsShowTheirCodeFormLengthAndValue)
{
    MagicOptionModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setOpts(strOptTypes);
    m.addOption(tMagicOpt());
    m.addOption(bytesOpt(0x35, {0x01}));
    m.addOption(textOpt(12, "zorta"));
    m.addOption(bytesOpt(200, {0xAB, 0xCD}));
    EXPECT_EQ(rowTexts(m, 0), (QStringList{"0x0000 (Pad)", "是", "0", ""}));
    EXPECT_EQ(rowTexts(m, 1), (QStringList{"0x0035 (DHCP Message Type)", "是", "1", "01"}));
    EXPECT_EQ(rowTexts(m, 2), (QStringList{"0x000c (Host Name)", "否", "5", "zorta"}));
    EXPECT_EQ(rowTexts(m, 3), (QStringList{"0x00c8 ()", "是", "2", "ABCD"}));
    EXPECT_EQ(m.index(0, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(m.index(2, 1).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_FALSE(m.index(2, 0).data(Qt::CheckStateRole).isValid());
    EXPECT_EQ(m.index(2, 3).data(MagicOptionModel::HexRole).toBool(), false);
    const QStringList names = m.index(0, 0).data(MagicOptionModel::NamesRole).toStringList();
    ASSERT_EQ(names.size(), 22);
    EXPECT_EQ(names.first(), "0x0000 (Pad)");
    EXPECT_EQ(names.last(), "0x003d (Client identifier)");
    EXPECT_EQ(m.headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("值"));
    EXPECT_EQ(m.flags(m.index(0, 1)) & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m.flags(m.index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.index(9, 0).data().isValid());

    MagicOptionModel tags;
    tags.setOpts(strPppoEOptTypes);
    tags.addOption(tMagicOpt());
    EXPECT_EQ(tags.index(0, 0).data().toString(), "0x0000 (End-Of-List)");
}

TEST(MagicOptionModel, TypedValuesAreStoredOrRefusedWhole)
{
    const std::string text255(255, 'x'), text256(256, 'x');
    const std::string hex255 = std::string(510, 'a'), hex256 = std::string(512, 'b'), hex257 = std::string(514, 'c');
    struct Case {
        const char* what;
        int maxLength;  // 255 for DHCP, 256 for tags
        tMagicOpt start;
        QString keys;
        bool stored;
        int length;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"hex digits with a blank", 255, tMagicOpt(), "01 2", true, 2, "0102"},
        {"hex digits of both cases", 255, tMagicOpt(), "0a1B", true, 2, "0A1B"},
        {"text", 255, textOpt(12, "a"), "zorta-e2e", true, 9, "zorta-e2e"},
        {"Chinese text counts bytes", 255, textOpt(12, "a"), QString::fromUtf8("主机"), true, 6,
         QString::fromUtf8("主机")},
        {"255 characters", 255, textOpt(12, "a"), QString::fromStdString(text255), true, 255,
         QString::fromStdString(text255)},
        // The editor takes no key past what the option holds.
        {"256 characters typed", 256, textOpt(12, "a"), QString::fromStdString(text256), true, 255,
         QString::fromStdString(text255)},
        {"255 bytes of hex", 255, tMagicOpt(), QString::fromStdString(hex255), true, 255, QString(510, 'A')},
        {"256 bytes of hex typed in a DHCP option", 255, bytesOpt(7, {1}), QString::fromStdString(hex256), true,
         255, QString(510, 'B')},
        {"256 bytes of hex in a tag", 256, tMagicOpt(), QString::fromStdString(hex256), true, 256,
         QString(512, 'B')},
        {"257 bytes of hex typed in a tag", 256, bytesOpt(7, {1}), QString::fromStdString(hex257), true, 256,
         QString(512, 'C')},
        {"an emptied value", 255, bytesOpt(7, {1, 2}), "", true, 0, ""},
    };
    for (const Case& c : cases) {
        MagicOptionModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        m.setOpts(strOptTypes);
        m.setMaxLength(c.maxLength);
        tMagicOpt start = c.start;
        start.step = 3;
        start.count = 4;
        m.addOption(start);
        OptionTypeDelegate delegate;
        QSignalSpy refused(&m, &MagicOptionModel::refused);
        Table t(&m, &delegate);
        t.type(0, 3, c.keys);
        const tMagicOpt got = m.getOpts().at(0);
        EXPECT_EQ(got.length, c.length) << c.what;
        EXPECT_EQ(m.index(0, 3).data().toString(), c.shown) << c.what;
        EXPECT_EQ(m.index(0, 2).data().toInt(), c.length) << c.what;
        if (c.stored) {
            EXPECT_EQ(refused.count(), 0) << c.what;
            // A new value no longer steps.
            EXPECT_EQ(got.step, 0) << c.what;
            EXPECT_EQ(got.count, 1) << c.what;
        } else {
            EXPECT_TRUE(got == start) << c.what;
            ASSERT_EQ(refused.count(), 1) << c.what;
            const QString message = refused.at(0).at(0).toString();
            EXPECT_TRUE(message.contains(QString::fromUtf8("值"))) << c.what << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8("字节"))) << message.toStdString();
        }
    }
}

TEST(MagicOptionModel, ValuesBeyondTheOptionAreRefusedWithTheColumnNamed)
{
    struct Case {
        const char* what;
        int maxLength;
        bool hex;
        QString value;
    };
    const std::vector<Case> cases = {
        {"256 characters", 256, false, QString(256, 'x')},
        {"86 Chinese characters (258 bytes)", 256, false, QString(86, QChar(0x4E2D))},
        {"256 bytes in a DHCP option", 255, true, QString(512, 'a')},
        {"257 bytes", 256, true, QString(514, 'a')},
    };
    for (const Case& c : cases) {
        MagicOptionModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        m.setMaxLength(c.maxLength);
        tMagicOpt start = c.hex ? bytesOpt(7, {1}) : textOpt(7, "a");
        m.addOption(start);
        QSignalSpy refused(&m, &MagicOptionModel::refused);
        const QString& value = c.value;
        EXPECT_FALSE(m.setData(m.index(0, 3), value)) << c.what;
        EXPECT_TRUE(m.getOpts().at(0) == start) << c.what;
        ASSERT_EQ(refused.count(), 1) << c.what;
        const QString message = refused.at(0).at(0).toString();
        EXPECT_TRUE(message.contains(QString::fromUtf8("第1行 值"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8("字节"))) << message.toStdString();
    }
}

TEST(MagicOptionModel, TheHexBoxConvertsOnlyWhatFits)
{
    std::vector<unsigned char> big(128, 0x41);
    struct Case {
        const char* what;
        tMagicOpt start;
        bool hex;  // the box's new state
        bool taken;
        QString shown;
        int length;
    };
    const std::vector<Case> cases = {
        {"bytes to text", bytesOpt(12, {0x41, 0x42}), false, true, "4142", 4},
        {"text to bytes", textOpt(12, "4142"), true, true, "4142", 2},
        {"127 bytes to text", tMagicOpt(12, big.data(), 127), false, true, QString(), 254},
        {"128 bytes do not fit as text", tMagicOpt(12, big.data(), 128), false, false, QString(), 128},
        {"text that is no hex", textOpt(12, "hello"), true, false, "hello", 5},
        {"an empty option", tMagicOpt(), false, true, "", 0},
    };
    for (const Case& c : cases) {
        MagicOptionModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        m.setOpts(strOptTypes);
        tMagicOpt start = c.start;
        start.hex = c.hex ? 0 : 1;
        m.addOption(start);
        // As the view toggles the box: the check state of column 1.
        const bool ok = m.setData(m.index(0, 1), c.hex ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        EXPECT_EQ(ok, c.taken) << c.what;
        const tMagicOpt got = m.getOpts().at(0);
        EXPECT_EQ(got.hex != 0, c.taken ? c.hex : !c.hex) << c.what;
        EXPECT_EQ(got.length, c.length) << c.what;
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(m.index(0, 3).data().toString(), c.shown) << c.what;
        }
        if (!c.taken) {
            EXPECT_TRUE(got == start) << c.what;
            EXPECT_TRUE(m.refusal().contains(QString::fromUtf8("十六进制"))) << c.what;
        }
    }
    // Set again, the text turns back into the two bytes.
    MagicOptionModel m;
    m.addOption(bytesOpt(12, {0x41, 0x42}));
    ASSERT_TRUE(m.setData(m.index(0, 1), false));
    ASSERT_TRUE(m.setData(m.index(0, 1), true));
    EXPECT_TRUE(m.getOpts().at(0) == bytesOpt(12, {0x41, 0x42}));
}

TEST(MagicOptionModel, TheTypeComboKeepsCodesWithoutNames)
{
    MagicOptionModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setOpts(strOptTypes);
    m.addOption(bytesOpt(0x34, {1, 2, 3}));  // "Option Overload"
    m.addOption(textOpt(60, "vendor"));
    m.addOption(bytesOpt(200, {9}));
    OptionTypeDelegate delegate;
    QSignalSpy refused(&m, &MagicOptionModel::refused);
    Table t(&m, &delegate);

    // Item 16 is 0x35: the code changes, length and value stay.
    const QStringList items = t.choose(0, 0, 16);
    EXPECT_EQ(items.size(), 22);
    EXPECT_EQ(rowTexts(m, 0), (QStringList{"0x0035 (DHCP Message Type)", "是", "3", "010203"}));

    // Unnamed codes: offered as one more item, kept when the editor closes unchanged.
    for (int row : {1, 2}) {
        const tMagicOpt before = m.getOpts().at(row);
        const QStringList offered = t.choose(row, 0, -1);
        EXPECT_EQ(offered.size(), 23) << row;
        EXPECT_EQ(offered.last(), codeText(m.getOpts().at(row).code, QString(), 4).remove(" ()")) << row;
        EXPECT_TRUE(m.getOpts().at(row) == before) << row;
    }
    EXPECT_EQ(refused.count(), 0);

    // Text with no code in it (an editor with nothing chosen) is refused.
    EXPECT_FALSE(m.setData(m.index(2, 0), QString()));
    EXPECT_EQ(m.getOpts().at(2).code, 200);
    EXPECT_TRUE(m.refusal().contains(QString::fromUtf8("类型")));
}

TEST(MagicOptionModel, RowsComeAndGoWithinTheRecord)
{
    MagicOptionModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(m.addOption(bytesOpt(static_cast<unsigned short>(k + 1), {1})));
    EXPECT_FALSE(m.addOption(tMagicOpt()));
    EXPECT_EQ(m.rowCount(), 16);
    m.delOption(-1);
    m.delOption(m.rowCount());
    EXPECT_EQ(removed.count(), 0);
    m.delOption(0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(m.getOpts().first().code, 2);
    EXPECT_FALSE(m.setData(m.index(20, 3), "01"));
    m.clear();
    EXPECT_TRUE(m.getOpts().isEmpty());
}

TEST(SourceAddrModel, TypedRecordsAreStoredOrRefusedWhole)
{
    struct Case {
        const char* what;
        int column;
        QString keys;
        bool stored;
        QString shown;
        const char* named;  // in the refusal
    };
    const std::vector<Case> cases = {
        {"sources with empty parts", 3, "10.0.0.1;;10.0.0.2;", true, "10.0.0.1;10.0.0.2", ""},
        // A blank around a source is trimmed, not kept.
        {"sources with blanks", 3, "10.0.0.1; 10.0.0.2", true, "10.0.0.1;10.0.0.2", ""},
        {"no sources", 3, "", true, "", ""},
        {"a short source", 3, "10.0.0.1;10.0.0", false, "198.51.100.7", "10.0.0"},
        // Decimal octets only: a leading zero is no octal, and the stored text is normalised.
        {"a source with leading zeros", 3, "010.000.0.1", true, "10.0.0.1", ""},
        {"a hexadecimal source", 3, "0x0a.0.0.1", false, "198.51.100.7", "0x0a.0.0.1"},
        {"a group with blanks", 2, " 239.1.2.3 ", true, "239.1.2.3", ""},
        {"a short group", 2, "10.0.0", false, "239.9.9.9", "10.0.0"},
        {"a group past 255", 2, "239.1.2.256", false, "239.9.9.9", "239.1.2.256"},
        {"auxiliary text", 4, QString::fromUtf8("辅助"), true, QString::fromUtf8("辅助"), ""},
    };
    const QString titles[] = {"", "", QString::fromUtf8("组播地址"), QString::fromUtf8("源地址(多个)"), ""};
    for (const Case& c : cases) {
        SourceAddrModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        tGroupRecord start(4, tIpAddr("239.9.9.9", 0, 1));
        start.AddSource("198.51.100.7");
        m.addOption(start);
        SourceAddrDelegate delegate;
        QSignalSpy refused(&m, &SourceAddrModel::refused);
        Table t(&m, &delegate);
        t.type(0, c.column, c.keys);
        EXPECT_EQ(m.index(0, c.column).data().toString(), c.shown) << c.what;
        if (c.stored) {
            EXPECT_EQ(refused.count(), 0) << c.what;
        } else {
            EXPECT_TRUE(m.records().at(0) == start) << c.what;
            ASSERT_EQ(refused.count(), 1) << c.what;
            const QString message = refused.at(0).at(0).toString();
            EXPECT_TRUE(message.contains(titles[c.column])) << message.toStdString();
            EXPECT_TRUE(message.contains(c.named)) << message.toStdString();
        }
    }
}

// An editor opened and left without a change keeps the row as it was: a group that
// steps from user to user, and auxiliary bytes that are no UTF-8.
TEST(SourceAddrModel, AnEditorLeftUnchangedKeepsTheRow)
{
    SourceAddrModel m;
    tGroupRecord start(4, tIpAddr("239.1.0.1", 1, 10));
    start.AddSource("198.51.100.7");
    start.aux = std::string("\xff\x01", 2);
    m.addOption(start);
    SourceAddrDelegate delegate;
    Table t(&m, &delegate);
    for (int column = 1; column <= 4; ++column) {
        const QModelIndex cell = m.index(0, column);
        t.view.setCurrentIndex(cell);
        t.view.edit(cell);
        QWidget* editor = t.view.indexWidget(cell);
        ASSERT_TRUE(editor) << column;
        QTest::keyClick(editor, qobject_cast<QComboBox*>(editor) ? Qt::Key_Tab : Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_FALSE(t.view.indexWidget(cell)) << column << " stays open";
        const tGroupRecord now = m.records().at(0);
        EXPECT_TRUE(now == start) << column;
        EXPECT_EQ(now.group.step, 1) << column;
        EXPECT_EQ(now.group.count, 10) << column;
    }
}

TEST(SourceAddrModel, TypesAreChosenByNameAndUnnamedOnesKept)
{
    SourceAddrModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.addOption(tGroupRecord(1, tIpAddr("0.0.0.0", 0, 1)));
    m.addOption(tGroupRecord(9, tIpAddr("239.1.2.3", 0, 1)));
    EXPECT_EQ(rowTexts(m, 0), (QStringList{"0", "Include", "0.0.0.0", "", ""}));
    EXPECT_EQ(m.index(1, 1).data().toString(), "");
    SourceAddrDelegate delegate;
    Table t(&m, &delegate);
    const QStringList items = t.choose(0, 1, 5);
    EXPECT_EQ(items, (QStringList{"Include", "Exclude", "Change to Include", "Change to Exclude",
                                  "Allow New Sources", "Block Old Sources"}));
    EXPECT_EQ(m.records().at(0).type, 6);
    EXPECT_EQ(m.index(0, 1).data().toString(), "Block Old Sources");
    t.choose(1, 1, -1);
    EXPECT_EQ(m.records().at(1).type, 9);
    // An index that is no item is refused.
    EXPECT_FALSE(m.setData(m.index(1, 1), -1));
    EXPECT_EQ(m.records().at(1).type, 9);
}

TEST(SourceAddrModel, RowsRenumberAndStayWithinOneFrame)
{
    SourceAddrModel m;
    {
        // Not over the removals: column 0 shows the row number, which the tester
        // takes for data that moved.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // At most three records and five sources in all, as a page's frame bound would say.
        m.setFits([](const QList<tGroupRecord>& rows) {
            size_t sources = 0;
            for (const tGroupRecord& r : rows)
                sources += r.sources.size();
            return rows.size() <= 3 && sources <= 5;
        });
        for (const char* g : {"239.0.0.1", "239.0.0.2", "239.0.0.3"})
            EXPECT_TRUE(m.addOption(tGroupRecord(1, tIpAddr(g, 0, 1))));
        EXPECT_FALSE(m.addOption(tGroupRecord(1, tIpAddr("239.0.0.4", 0, 1))));
        EXPECT_EQ(m.rowCount(), 3);
        EXPECT_TRUE(m.setData(m.index(0, 3), "10.0.0.1;10.0.0.2;10.0.0.3;10.0.0.4;10.0.0.5"));
        EXPECT_FALSE(m.setData(m.index(1, 3), "10.0.0.6"));
        EXPECT_TRUE(m.records().at(1).sources.empty());
        EXPECT_TRUE(m.refusal().contains("1500"));
    }
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.delOption(0);
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(changed.count(), 1);  // the numbers of the rows below
    EXPECT_EQ(m.index(0, 0).data().toInt(), 0);
    EXPECT_EQ(m.index(1, 0).data().toInt(), 1);
    EXPECT_EQ(m.index(0, 2).data().toString(), "239.0.0.2");
    m.delOption(-1);
    m.delOption(2);
    EXPECT_EQ(m.rowCount(), 2);
    m.clear();
    EXPECT_TRUE(m.records().isEmpty());
}
