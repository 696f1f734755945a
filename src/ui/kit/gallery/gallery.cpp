// Shows the kit's widgets in every colour style and saves screenshots:
//   kit-gallery <output folder>
// One picture per style with a shell window full of widgets, and pictures of the
// message boxes and the input box in the default style.
#include "ui/kit/animationbutton.h"
#include "ui/kit/groupwidget.h"
#include "ui/kit/imagelabel.h"
#include "ui/kit/iplineedit.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/lockerwidget.h"
#include "ui/kit/myprogressbar.h"
#include "ui/kit/navlistview.h"
#include "ui/kit/navmodel.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/quiinputbox.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/quiwidget.h"
#include "ui/kit/separationline.h"
#include "ui/kit/tablewidget.h"
#include "ui/kit/tablistwidget.h"
#include "ui/kit/treenode.h"
#include "ui/kit/xstatuswidget.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

namespace {

class DemoNode : public TreeNode
{
public:
    DemoNode(TreeNode *parent, const QString &text) : TreeNode(parent, false), text(text)
    {
        if (parent)
            parent->children.push_back(this);
    }
    QString label(int) override { return text; }

private:
    QString text;
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

QWidget *inputsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    auto *edit = new QLineEdit("192.0.2.10");
    auto *pwd = new QLineEdit("secret");
    pwd->setEchoMode(QLineEdit::Password);
    auto *combo = new QComboBox;
    combo->addItems({"DHCPv4", "PPPoE", "IGMP"});
    auto *spin = new QSpinBox;
    spin->setRange(0, 65535);
    spin->setValue(1000);
    auto *date = new QDateTimeEdit(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    date->setCalendarPopup(true);
    grid->addWidget(new QLabel("Address"), 0, 0);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(new QLabel("Password"), 1, 0);
    grid->addWidget(pwd, 1, 1);
    grid->addWidget(new QLabel("Protocol"), 2, 0);
    grid->addWidget(combo, 2, 1);
    grid->addWidget(new QLabel("Interval"), 3, 0);
    grid->addWidget(spin, 3, 1);
    grid->addWidget(new QLabel("Start"), 4, 0);
    grid->addWidget(date, 4, 1);

    auto *checks = new QGroupBox("Options");
    auto *cl = new QVBoxLayout(checks);
    auto *c1 = new QCheckBox("Checked");
    c1->setChecked(true);
    auto *c2 = new QCheckBox("Unchecked");
    auto *c3 = new QCheckBox("Partial");
    c3->setTristate(true);
    c3->setCheckState(Qt::PartiallyChecked);
    auto *c4 = new QCheckBox("Disabled checked");
    c4->setChecked(true);
    c4->setEnabled(false);
    auto *r1 = new QRadioButton("Radio on");
    r1->setChecked(true);
    auto *r2 = new QRadioButton("Radio off");
    for (QWidget *w : {static_cast<QWidget *>(c1), static_cast<QWidget *>(c2),
                       static_cast<QWidget *>(c3), static_cast<QWidget *>(c4),
                       static_cast<QWidget *>(r1), static_cast<QWidget *>(r2)})
        cl->addWidget(w);
    grid->addWidget(checks, 0, 2, 5, 1);

    grid->addWidget(new SeparationLine(QString::fromUtf8("进度"), 0.1f), 5, 0, 1, 3);
    auto *bar = new QProgressBar;
    bar->setValue(64);
    grid->addWidget(bar, 6, 0, 1, 2);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setValue(40);
    grid->addWidget(slider, 6, 2);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QIcon(":/image/btn_ok.png"), QString::fromUtf8("确定"));
    auto *cancel = new QPushButton(QIcon(":/image/btn_close.png"), QString::fromUtf8("取消"));
    auto *off = new QPushButton("Disabled");
    off->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(off);
    grid->addLayout(buttons, 7, 0, 1, 3);
    return page;
}

QWidget *treesPage()
{
    auto *page = new QWidget;
    auto *lay = new QHBoxLayout(page);

    auto *tree = new QTreeWidget;
    tree->setHeaderLabels({"Device", "State"});
    auto *host = new QTreeWidgetItem(tree, {"localhost", ""});
    for (int b = 1; b <= 2; ++b) {
        auto *board = new QTreeWidgetItem(host, {QString("module %1").arg(b), ""});
        for (int p = 0; p < 2; ++p)
            new QTreeWidgetItem(board, {QString("veth%1").arg(b * 2 + p), p ? "up" : "down"});
    }
    tree->expandAll();
    lay->addWidget(tree);

    auto *model = new NavModel(page);
    auto *root = new DemoNode(nullptr, "localhost");
    auto *port = new DemoNode(root, "veth0");
    new DemoNode(port, QString::fromUtf8("仿真器"));
    new DemoNode(port, QString::fromUtf8("仿真结果"));
    new DemoNode(port, QString::fromUtf8("抓包分析"));
    model->pushBack(root);
    auto *nav = new NavListView;
    nav->setModel(model);
    nav->expandAll();
    lay->addWidget(nav);

    auto *table = new TableWidget;
    auto *tm = new QStandardItemModel(6, 3, table);
    tm->setHorizontalHeaderLabels({"User", "MAC", "State"});
    for (int r = 0; r < 6; ++r) {
        tm->setItem(r, 0, new QStandardItem(QString::number(r + 1)));
        tm->setItem(r, 1, new QStandardItem(QString("02:00:00:00:00:%1").arg(r + 1, 2, 16, QChar('0'))));
        tm->setItem(r, 2, new QStandardItem(r % 2 ? "PS_SUCCESS" : "PS_SEND"));
    }
    table->setModel(tm);
    table->setAlternatingRowColors(true);
    table->setRatorForColumn(0, 20);
    table->setRatorForColumn(1, 50);
    table->setRatorForColumn(2, 30);
    lay->addWidget(table, 2);
    return page;
}

QWidget *panelsPage()
{
    auto *page = new QWidget;
    auto *lay = new QHBoxLayout(page);
    auto *locker = new LockerWidget;
    locker->addItem("Ethernet", new QLabel("Source MAC 02:00:00:00:00:01"));
    locker->addItem("IPv4", new QLabel("Source 192.0.2.10"));
    locker->addItem("DHCP", new QLabel("Option 53: DISCOVER"));
    locker->addStrech(1);
    lay->addWidget(locker);

    auto *tabs = new TabListWidget;
    tabs->addPage("Adapter", new QLabel("veth0"));
    tabs->addPage("Address", new QLabel("198.51.100.2/24"));
    tabs->addPage("Routes", new QLabel("203.0.113.0/24 via 198.51.100.1"));
    lay->addWidget(tabs);

    auto *calendar = new QCalendarWidget;
    calendar->setSelectedDate(QDate(2026, 12, 12));
    lay->addWidget(calendar);
    return page;
}

QWidget *displayPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    auto *logo = new QLabel;
    logo->setPixmap(QPixmap::fromImage(QUIWidget::Bmp2Png(":/logo.png")));
    logo->setStyleSheet("background-color: transparent;");
    grid->addWidget(logo, 0, 0, 1, 2);

    auto *start = new AnimationButton;
    start->setImage(":/dev_start.png");
    start->setText(QString::fromUtf8("启动"));
    start->setFixedSize(64, 64);
    grid->addWidget(start, 1, 0);
    auto *picture = new ImageLabel;
    picture->setImage(":/proto.png");
    picture->setText(QString::fromUtf8("协议支持"));
    grid->addWidget(picture, 1, 1);

    auto *progress = new myProgressBar;
    progress->setTitle(QString::fromUtf8("用户进度"));
    progress->setValue(72.5);
    grid->addWidget(progress, 2, 0, 1, 2);
    auto *ip = new IPLineEdit;
    ip->setText("198.51.100.23");
    grid->addWidget(ip, 3, 0, 1, 2);
    auto *groups = new GroupWidget(QString::fromUtf8("组记录"), 4, 2);
    grid->addWidget(groups, 0, 2, 4, 1);
    return page;
}

QUIWidget *makeShell()
{
    auto *shell = new QUIWidget;
    shell->setTitle("Dravik Zorta kit");
    shell->setVisible(QUIWidget::Widget_Menu, true);
    auto *body = new QWidget;
    auto *lay = new QVBoxLayout(body);
    auto *tabs = new QTabWidget;
    tabs->addTab(inputsPage(), "Inputs");
    tabs->addTab(treesPage(), "Trees and tables");
    tabs->addTab(panelsPage(), "Panels");
    tabs->addTab(displayPage(), "Display");
    lay->addWidget(tabs, 1);
    auto *status = new XStatusWidget;
    status->showMessage(QString::fromUtf8("就绪: 3 users running"));
    status->setMaximumHeight(30);
    lay->addWidget(status);
    body->resize(880, 560);
    shell->setMainWidget(body);
    shell->resize(900, 600);
    return shell;
}

bool save(QWidget *w, const QString &path)
{
    settle();
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kit-gallery <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "kit-gallery: cannot create %s\n", argv[1]);
        return 1;
    }
    initKitResources();
    QApplication::setFont(QFont(QUIConfig::FontName, QUIConfig::FontSize));
    QApplication::setWindowIcon(QIcon(":/dravik-logo.ico"));

    bool ok = true;
    QUIWidget *shell = makeShell();
    shell->show();
    const QStringList tabNames = {"inputs", "trees", "panels", "display"};
    auto *tabs = shell->findChild<QTabWidget *>();
    for (const QUIWidget::StyleInfo &row : QUIWidget::styles()) {
        if (!QUIWidget::setStyle(row.style)) {
            std::fprintf(stderr, "kit-gallery: cannot apply %s\n", qPrintable(row.qssFile));
            ok = false;
            continue;
        }
        const QString name = QFileInfo(row.qssFile).baseName();
        for (int t = 0; t < tabs->count(); ++t) {
            tabs->setCurrentIndex(t);
            ok &= save(shell, QString("%1/%2_%3_%4.png").arg(out).arg(int(row.style), 2, 10, QChar('0')).arg(name, tabNames.value(t)));
        }
    }

    QUIWidget::setStyle(QUIWidget::Style_Silvery);
    tabs->setCurrentIndex(0);
    shell->hide();
    QUIWidget::showMessageBoxInfo(QString::fromUtf8("设备已保存。"), 5);
    ok &= save(QUIMessageBox::Instance(), out + "/msg_info.png");
    QUIWidget::showMessageBoxError(QString::fromUtf8("端口 veth0 无法打开: 权限不足"), 0);
    ok &= save(QUIMessageBox::Instance(), out + "/msg_error.png");
    QUIMessageBox::Instance()->hide();
    QUIMessageBox question;
    question.setMessage(QString::fromUtf8("确定要删除该设备吗?"), 1, 0);
    question.show();
    ok &= save(&question, out + "/msg_question.png");
    question.hide();
    QUIInputBox input;
    input.setParameter(QString::fromUtf8("请选择协议"), 1, 0, "DHCPv4|PPPoE|IGMP", false);
    input.show();
    ok &= save(&input, out + "/input_box.png");
    input.hide();
    delete shell;
    return ok ? 0 : 1;
}
