// Style sheets, palette and icon font: the sheets carry the colour table, every picture
// they name exists, and every glyph the kit draws is in the embedded font.
#include "ui/kit/iconhelper.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/quiwidget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QRawFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <QTreeView>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

struct SheetRow {
    QUIWidget::Style style;
    const char *menuText;
    const char *file;
    const char *palette, *text, *panel, *border, *nstart, *nend, *dstart, *dend;
};

// The colour table as the program's users know it.
const SheetRow kSheets[] = {
    {QUIWidget::Style_Silvery, "银色", ":/qss/silvery.css", "#F5F5F5", "#000000", "#F5F5F5", "#B2B6B9", "#E1E4E6", "#CCD3D9", "#F2F3F4", "#E7E9EB"},
    {QUIWidget::Style_Blue, "蓝色", ":/qss/blue.css", "#CFDDEE", "#324C6C", "#CFDDEE", "#7F9AB8", "#C0D3EB", "#BCCFE7", "#D2E3F5", "#CADDF3"},
    {QUIWidget::Style_LightBlue, "浅蓝色", ":/qss/lightblue.css", "#EAF7FF", "#386487", "#EAF7FF", "#C0DCF2", "#DEF0FE", "#C0DEF6", "#F2F9FF", "#DAEFFF"},
    {QUIWidget::Style_DarkBlue, "深蓝色", ":/qss/darkblue.css", "#0E1A32", "#7AAFE3", "#0E1A32", "#132743", "#133050", "#133050", "#033967", "#033967"},
    {QUIWidget::Style_Gray, "灰色", ":/qss/gray.css", "#F0F0F0", "#000000", "#F0F0F0", "#A9A9A9", "#E4E4E4", "#A2A2A2", "#DBDBDB", "#C1C1C1"},
    {QUIWidget::Style_LightGray, "浅灰色", ":/qss/lightgray.css", "#F0F0F0", "#6F6F6F", "#F0F0F0", "#D4D0C8", "#EEEEEE", "#E5E5E5", "#FCFCFC", "#F7F7F7"},
    {QUIWidget::Style_DarkGray, "深灰色", ":/qss/darkgray.css", "#EBECF0", "#5D5C6C", "#EBECF0", "#A9ACB5", "#D8D9DE", "#C8C8D0", "#EFF0F4", "#DDE0E7"},
    {QUIWidget::Style_Black, "黑色", ":/qss/black.css", "#464646", "#F0F0F0", "#464646", "#353535", "#4D4D4D", "#383838", "#636363", "#575757"},
    {QUIWidget::Style_LightBlack, "浅黑色", ":/qss/lightblack.css", "#616F76", "#E7ECF0", "#616F76", "#738393", "#667481", "#566373", "#778899", "#708090"},
    {QUIWidget::Style_DarkBlack, "深黑色", ":/qss/darkblack.css", "#1F2026", "#D7E2E9", "#1F2026", "#111214", "#242629", "#141518", "#007DC4", "#0074BF"},
    {QUIWidget::Style_PSBlack, "PS黑色", ":/qss/psblack.css", "#444444", "#DCDCDC", "#444444", "#242424", "#484848", "#383838", "#646464", "#525252"},
    {QUIWidget::Style_FlatBlack, "黑色扁平", ":/qss/flatblack.css", "#2E2F30", "#BEC0C2", "#2E2F30", "#67696B", "#404244", "#404244", "#262829", "#262829"},
    {QUIWidget::Style_FlatWhite, "白色扁平", ":/qss/flatwhite.css", "#FFFFFF", "#57595B", "#FFFFFF", "#B6B6B6", "#E4E4E4", "#E4E4E4", "#F6F6F6", "#F6F6F6"},
};

QString readSheet(const QString &path)
{
    QString qss;
    EXPECT_TRUE(QUIWidget::readQss(path, qss)) << path.toStdString();
    return qss;
}

QStringList allSheets()
{
    QStringList out;
    for (const QString &name : QDir(":/qss").entryList({"*.css"}, QDir::Files))
        out << ":/qss/" + name;
    return out;
}

class StyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initKitResources();
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
    }
};

TEST_F(StyleTest, EverySheetCarriesItsRowOfTheColourTable)
{
    const auto table = QUIWidget::styles();
    ASSERT_EQ(table.size(), 13);
    for (int i = 0; i < 13; ++i) {
        const SheetRow &row = kSheets[i];
        SCOPED_TRACE(row.file);
        EXPECT_EQ(table[i].style, row.style);
        EXPECT_EQ(table[i].menuText, QString::fromUtf8(row.menuText));
        EXPECT_EQ(table[i].qssFile, row.file);

        const QString qss = readSheet(row.file);
        EXPECT_TRUE(qss.startsWith(QString("QPalette{background:%1;}*{outline:0px;color:%2;}")
                                       .arg(row.palette, row.text)));
        EXPECT_EQ(qss.mid(20, 7), row.palette);
        EXPECT_EQ(qss.mid(49, 7), row.text);

        QString text = "-", panel = "-", border = "-", ns = "-", ne = "-", ds = "-", de = "-", high = "-";
        QUIWidget::getQssColor(qss, text, panel, border, ns, ne, ds, de, high);
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(panel, row.panel);
        EXPECT_EQ(border, row.border);
        EXPECT_EQ(ns, row.nstart);
        EXPECT_EQ(ne, row.nend);
        EXPECT_EQ(ds, row.dstart);
        EXPECT_EQ(de, row.dend);
        EXPECT_EQ(high, "#00BB9E");
    }
}

TEST_F(StyleTest, SheetsArePlainAsciiWithTheKitSelectors)
{
    const QStringList sheets = allSheets();
    EXPECT_EQ(sheets.size(), 15);  // the thirteen of the table and two spare ones
    const char *selectors[] = {
        "QWidget[form=\"true\"]", "QWidget[form=\"title\"]", "QWidget[form=\"bottom\"]",
        "QWidget[nav=\"left\"]", "QWidget[nav=\"top\"]", "QWidget[video=\"true\"]",
        "QLabel[frameShape=\"1\"]", "QTableView[model=\"true\"]", "QLineEdit[echoMode=\"2\"]",
        "QPushButton#btnMenu_Close", "QPushButton#btnMenu_Max", "QPushButton#btnMenu_Min",
        "QToolButton#btnMenu", "QFrame#gboxDevicePanel", "QFrame#gboxDeviceTitle",
        "QGroupBox#gboxDevicePanel", "QGroupBox#gboxDeviceTitle", ".QFrame#HLine", ".QFrame#VLine"};
    for (const QString &path : sheets) {
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        for (char c : bytes)
            ASSERT_TRUE(uchar(c) < 128 && c != 0) << "byte " << int(uchar(c));
        const QString qss = QString::fromLatin1(bytes);
        EXPECT_TRUE(QRegularExpression("^QPalette\\{background:#[0-9A-F]{6};\\}\\*\\{outline:0px;color:#[0-9A-F]{6};\\}")
                        .match(qss).hasMatch());
        for (const char *s : selectors)
            EXPECT_TRUE(qss.contains(s)) << s;
        for (const char *marker : {"TextColor:", "PanelColor:", "BorderColor:", "NormalColorStart:",
                                   "NormalColorEnd:", "DarkColorStart:", "DarkColorEnd:", "HighColor:"})
            EXPECT_EQ(qss.count(QString("/*%1").arg(marker)), 1) << marker;
    }
}

TEST_F(StyleTest, EveryUrlInEverySheetResolves)
{
    const QRegularExpression url("url\\(([^)]*)\\)");
    int seen = 0;
    for (const QString &path : allSheets()) {
        const QString qss = readSheet(path);
        auto it = url.globalMatch(qss);
        while (it.hasNext()) {
            const QString target = it.next().captured(1).trimmed();
            ++seen;
            EXPECT_TRUE(QFile::exists(target)) << path.toStdString() << ": " << target.toStdString();
            EXPECT_FALSE(QImage(target).isNull()) << target.toStdString();
            // A sheet draws with its own pictures, never another sheet's.
            if (target.startsWith(":/qss/")) {
                EXPECT_TRUE(target.startsWith(path.chopped(4) + "/")) << target.toStdString();
            }
        }
    }
    EXPECT_GE(seen, 15 * 16);
}

TEST_F(StyleTest, EverySheetHasItsPictureFolder)
{
    const QStringList common = {
        "add_bottom.png", "add_left.png", "add_right.png", "add_top.png", "branch_close.png",
        "branch_open.png", "calendar_nextmonth.png", "calendar_prevmonth.png",
        "checkbox_checked.png", "checkbox_checked_disable.png", "checkbox_parcial.png",
        "checkbox_parcial_disable.png", "checkbox_unchecked.png", "checkbox_unchecked_disable.png",
        "radiobutton_checked.png", "radiobutton_checked_disable.png", "radiobutton_unchecked.png",
        "radiobutton_unchecked_disable.png"};
    for (const QString &path : allSheets()) {
        const QString folder = path.chopped(4);
        QStringList expected = common;
        if (folder.endsWith("/silvery"))
            expected << "branch_end.png" << "branch_more.png" << "vline.png";
        for (const QString &name : expected)
            EXPECT_FALSE(QImage(folder + "/" + name).isNull()) << (folder + "/" + name).toStdString();
    }
    for (const char *picture : {":/image/msg_info.png", ":/image/msg_question.png", ":/image/msg_error.png",
                                ":/image/btn_ok.png", ":/image/btn_close.png", ":/logo.png",
                                ":/intiloading.png", ":/jia.png", ":/jian.png"})
        EXPECT_FALSE(QImage(picture).isNull()) << picture;
    EXPECT_FALSE(QIcon(":/dravik-logo.ico").pixmap(32, 32).isNull());
}

TEST_F(StyleTest, ApplyingAStyleSetsPaletteThenSheet)
{
    ASSERT_TRUE(QUIWidget::setStyle(QUIWidget::Style_DarkBlue));
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor("#0E1A32"));
    EXPECT_EQ(qApp->styleSheet(), readSheet(":/qss/darkblue.css"));

    // A value outside the table falls back to the blue sheet.
    ASSERT_TRUE(QUIWidget::setStyle(static_cast<QUIWidget::Style>(42)));
    EXPECT_EQ(qApp->styleSheet(), readSheet(":/qss/blue.css"));
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor("#CFDDEE"));

    QString palette, text;
    ASSERT_TRUE(QUIWidget::setStyle(":/qss/psblack.css", palette, text));
    EXPECT_EQ(palette, "#444444");
    EXPECT_EQ(text, "#DCDCDC");
}

TEST_F(StyleTest, UnreadableSheetChangesNothing)
{
    ASSERT_TRUE(QUIWidget::setStyle(QUIWidget::Style_Gray));
    const QString sheet = qApp->styleSheet();
    const QColor window = qApp->palette().color(QPalette::Window);
    QString palette = "keep", text = "keep";
    EXPECT_FALSE(QUIWidget::setStyle(":/qss/missing.css", palette, text));
    EXPECT_EQ(palette, "keep");
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_EQ(qApp->palette().color(QPalette::Window), window);
}

TEST_F(StyleTest, NineColourOverloadKeepsWhatTheSheetDoesNotSay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("partial.css");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("QPalette{background:#123456;}*{outline:0px;color:#654321;}\n/*TextColor:#654321*/\n"
            "/*BorderColor:#ABCDEF*/\nQLabel{color:#654321;}\n");
    f.close();

    QString text, panel = "#00FF00", border, ns = "ns", ne, ds, de, high;
    ASSERT_TRUE(QUIWidget::setStyle(path, text, panel, border, ns, ne, ds, de, high));
    EXPECT_EQ(text, "#654321");
    EXPECT_EQ(border, "#ABCDEF");
    EXPECT_EQ(panel, "#00FF00");
    EXPECT_EQ(ns, "ns");
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor("#00FF00"));
    EXPECT_TRUE(qApp->styleSheet().contains("QLabel{color:#654321;}"));
}

TEST_F(StyleTest, StyleMenuReportsOnlyAppliedStyles)
{
    QUIWidget shell;
    QSignalSpy spy(&shell, SIGNAL(changeStyle(QString)));
    const QList<QAction *> actions = shell.getBtnMenu()->actions();
    ASSERT_EQ(actions.size(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(kSheets[i].menuText));

    actions[3]->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toString(), ":/qss/darkblue.css");
    EXPECT_EQ(qApp->styleSheet(), readSheet(":/qss/darkblue.css"));

    // A menu text outside the table applies nothing and reports nothing.
    QAction stray("Purple", &shell);
    QObject::connect(&stray, SIGNAL(triggered(bool)), &shell, SLOT(changeStyle()));
    stray.trigger();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(qApp->styleSheet(), readSheet(":/qss/darkblue.css"));
}

// ---------------------------------------------------------------- icon font

TEST(IconFontTest, LoadsAndHasEveryGlyphTheProgramDraws)
{
    initKitResources();
    const int id = QFontDatabase::addApplicationFont(":/image/fontawesome-webfont.ttf");
    ASSERT_GE(id, 0);
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{"FontAwesome"});
    const QFont font = IconHelper::Instance()->font();
    EXPECT_EQ(QFontInfo(font).family(), "FontAwesome");
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const ushort used[] = {
        QUIConfig::IconMain.unicode(), QUIConfig::IconMenu.unicode(), QUIConfig::IconMin.unicode(),
        QUIConfig::IconMax.unicode(), QUIConfig::IconNormal.unicode(), QUIConfig::IconClose.unicode(),
        0xF072, 0xF0D7, 0xF068, 0xF2D2, 0xF2D0, 0xF00D,  // title-bar defaults
        0xF061,                                          // list arrow of the input widgets
        // glyphs drawn into the generated pictures
        0xF129, 0xF128, 0xF00C, 0xF07C, 0xF093, 0xF0C7, 0xF0E8, 0xF0E5, 0xF021, 0xF04B, 0xF04D,
        0xF188, 0xF071, 0xF06A, 0xF05A, 0xF067};
    for (ushort code : used)
        EXPECT_TRUE(raw.supportsCharacter(QChar(code))) << std::hex << code;
    EXPECT_FALSE(raw.supportsCharacter(QChar(0xF000 - 1)));
}

TEST(IconFontTest, ProgramFontFallsBackToAnInstalledCjkFont)
{
    initKitResources();
    const QFont font(QUIConfig::FontName, QUIConfig::FontSize);
    EXPECT_TRUE(QFont::substitutes("Microsoft Yahei").contains("WenQuanYi Micro Hei", Qt::CaseInsensitive));
    const QFontMetrics metrics(font);
    for (const char *text : {"仿真器", "抓包分析", "关闭倒计时"})
        for (QChar c : QString::fromUtf8(text))
            EXPECT_TRUE(metrics.inFont(c)) << text;
}

TEST(IconFontTest, LabelsKeepTheirOwnGlyphSizes)
{
    initKitResources();
    QLabel small, large;
    IconHelper::Instance()->setIcon(&small, QChar(0xF00D), 9);
    IconHelper::Instance()->setIcon(&large, QChar(0xF072), 11);
    EXPECT_EQ(small.font().pointSize(), 9);
    EXPECT_EQ(large.font().pointSize(), 11);
    EXPECT_EQ(small.text(), QString(QChar(0xF00D)));
    EXPECT_EQ(IconHelper::Instance()->font().pointSize(), 11);
}

TEST(IconFontTest, GlyphPixmapIsDrawnInTheColour)
{
    initKitResources();
    const QImage img = IconHelper::Instance()->getPixmap("#FF0000", QChar(0xF00C), 12, 20, 20).toImage();
    ASSERT_EQ(img.size(), QSize(20, 20));
    int red = 0, other = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() == 255)
                (c.red() == 255 && c.green() == 0 && c.blue() == 0 ? red : other)++;
        }
    EXPECT_GT(red, 10);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
}

TEST(IconFontTest, NavigationStyleNeedsOneGlyphPerButton)
{
    initKitResources();
    QWidget bar;
    QToolButton a(&bar), b(&bar), c(&bar);
    IconHelper::Instance()->setStyle(&bar, {&a, &b, &c}, {0xF00C, 0xF00D}, 9, 16, 16);
    EXPECT_TRUE(bar.styleSheet().isEmpty());
    EXPECT_TRUE(a.icon().isNull());
    EXPECT_TRUE(IconHelper::Instance()->getPixmap(&a, true).isNull());

    IconHelper::Instance()->setStyle(&bar, {&a, &b}, {0xF00C, 0xF00D}, 9, 16, 16, "left", 3,
                                     "#029FEA", "#292F38", "#1D2025", "#54626F", "#FDFDFD");
    EXPECT_TRUE(bar.styleSheet().contains("QWidget[flag=\"left\"] QAbstractButton{"));
    EXPECT_TRUE(bar.styleSheet().contains("border-width:0px 0px 0px 3px;padding:6px 6px 6px 3px;"));
    EXPECT_FALSE(IconHelper::Instance()->getPixmap(&a, true).isNull());
    EXPECT_FALSE(a.icon().isNull());
    // Hovering swaps to the dark picture; leaving an unchecked button swaps back.
    const qint64 normalKey = IconHelper::Instance()->getPixmap(&a, true).cacheKey();
    const qint64 darkKey = IconHelper::Instance()->getPixmap(&a, false).cacheKey();
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(&a, &enter);
    EXPECT_EQ(a.icon().pixmap(16, 16).toImage(), IconHelper::Instance()->getPixmap(&a, false).toImage());
    QApplication::sendEvent(&a, &leave);
    EXPECT_EQ(a.icon().pixmap(16, 16).toImage(), IconHelper::Instance()->getPixmap(&a, true).toImage());
    EXPECT_NE(normalKey, darkKey);
}

// The check boxes of a tree of choices (the wizard's protocols) in the program's sheet:
// the row under the pointer or chosen shows the same empty box as the others, not a
// black square that reads as chosen.
TEST_F(StyleTest, ATreesCheckBoxLooksTheSameOnAHoveredOrSelectedRow)
{
    QFile sheet(":/qss/silvery.css");
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromLatin1(sheet.readAll()));
    QStandardItemModel model;
    for (const char *name : {"IGMP", "ARP", "DHCP"}) {
        auto *item = new QStandardItem(name);
        item->setCheckable(true);
        model.appendRow(item);
    }
    QTreeView tree;
    tree.setModel(&model);
    tree.resize(240, 120);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    auto darkest = [&](int row) {
        const QRect cell = tree.visualRect(model.index(row, 0));
        const QImage shot = tree.viewport()->grab(QRect(cell.left(), cell.top(), 24, cell.height())).toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 60;
        return dark;
    };
    const int plain = darkest(2);
    tree.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    QTest::mouseMove(tree.viewport(), tree.visualRect(model.index(0, 0)).center());
    QApplication::processEvents();
    EXPECT_LE(darkest(0), plain + 4) << "the hovered row";
    EXPECT_LE(darkest(1), plain + 4) << "the selected row";
}

}  // namespace
