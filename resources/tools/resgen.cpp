// Build-time generator of the kit's resources: the colour style sheets (one template,
// one colour table), every picture the sheets and windows use, the application icon,
// and the three bundle descriptions (img, main, qss) that rcc compiles.
//
//   zorta-resgen <resources source dir> <output dir> <icon font file>
//
// Everything is drawn here; pictures that show a symbol draw it from the icon font.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>
#include <functional>

namespace {

struct SheetColors {
    QString name, text, panel, border, nstart, nend, dstart, dend, high;
};

QString g_out;
QString g_iconFamily;
QStringList g_img, g_main, g_qss;  // resource paths per bundle

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "zorta-resgen: %s\n", qPrintable(why));
    std::exit(1);
}

void writeText(const QString &rel, const QByteArray &data)
{
    QString path = g_out + "/" + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        fail("cannot write " + path);
}

void savePng(const QImage &img, const QString &rel, QStringList &bundle)
{
    QString path = g_out + "/" + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, "PNG"))
        fail("cannot write " + path);
    bundle << rel;
}

QImage canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

void withPainter(QImage &img, const std::function<void(QPainter &)> &draw)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
}

// One glyph of the icon font, centred, filling `fill` of the picture's height.
QImage glyphImage(int size, ushort glyph, const QColor &color, double fill = 0.8)
{
    QImage img = canvas(size, size);
    withPainter(img, [&](QPainter &p) {
        QFont f(g_iconFamily);
        f.setPixelSize(int(size * fill));
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(glyph)));
    });
    return img;
}

// A white glyph on a filled circle: the message-box pictures.
QImage badge(int size, ushort glyph, const QColor &color)
{
    QImage img = canvas(size, size);
    withPainter(img, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        QFont f(g_iconFamily);
        f.setPixelSize(int(size * 0.55));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(glyph)));
    });
    return img;
}

QImage triangle(int size, int direction, const QColor &color)
{
    // direction: 0 up, 1 right, 2 down, 3 left
    QImage img = canvas(size, size);
    withPainter(img, [&](QPainter &p) {
        const double a = size * 0.2, b = size * 0.8, m = size * 0.5;
        QPolygonF poly;
        switch (direction) {
        case 0: poly << QPointF(a, b - size * 0.15) << QPointF(b, b - size * 0.15) << QPointF(m, a); break;
        case 1: poly << QPointF(a + size * 0.15, a) << QPointF(a + size * 0.15, b) << QPointF(b, m); break;
        case 2: poly << QPointF(a, a + size * 0.15) << QPointF(b, a + size * 0.15) << QPointF(m, b); break;
        default: poly << QPointF(b - size * 0.15, a) << QPointF(b - size * 0.15, b) << QPointF(a, m); break;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(poly);
    });
    return img;
}

enum class Mark { None, Check, Partial, Dot };

QImage checkBox(int size, bool round, Mark mark, const QColor &border, const QColor &back,
                const QColor &markColor)
{
    QImage img = canvas(size, size);
    withPainter(img, [&](QPainter &p) {
        QRectF r(0.5, 0.5, size - 1, size - 1);
        p.setPen(QPen(border, 1));
        p.setBrush(back);
        if (round)
            p.drawEllipse(r);
        else
            p.drawRoundedRect(r, 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(markColor);
        switch (mark) {
        case Mark::Check: {
            QPen pen(markColor, size / 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            QPolygonF tick;
            tick << QPointF(size * 0.24, size * 0.52) << QPointF(size * 0.43, size * 0.72)
                 << QPointF(size * 0.77, size * 0.3);
            p.drawPolyline(tick);
            break;
        }
        case Mark::Partial:
            p.drawRect(QRectF(size * 0.27, size * 0.27, size * 0.46, size * 0.46));
            break;
        case Mark::Dot:
            p.drawEllipse(QRectF(size * 0.3, size * 0.3, size * 0.4, size * 0.4));
            break;
        case Mark::None:
            break;
        }
    });
    return img;
}

// Tree lines of the silvery sheet: a dotted vertical line, with a branch to the right.
QImage treeLine(int size, bool branch, bool end, const QColor &color)
{
    QImage img = canvas(size, size);
    const int mid = size / 2;
    for (int y = 0; y < (end ? mid + 1 : size); y += 2)
        img.setPixelColor(mid, y, color);
    if (branch)
        for (int x = mid; x < size; x += 2)
            img.setPixelColor(x, mid, color);
    return img;
}

QColor blend(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

bool isDark(const QColor &c) { return c.lightnessF() < 0.5; }

QString branchRules(const SheetColors &c, bool lines)
{
    QString rules;
    if (lines) {
        rules += "QTreeView::branch:has-siblings:!adjoins-item{\nborder-image:url(:/qss/@NAME@/vline.png) 0;\n}\n\n"
                 "QTreeView::branch:has-siblings:adjoins-item{\nborder-image:url(:/qss/@NAME@/branch_more.png) 0;\n}\n\n"
                 "QTreeView::branch:!has-children:!has-siblings:adjoins-item{\nborder-image:url(:/qss/@NAME@/branch_end.png) 0;\n}\n\n";
    }
    rules += "QTreeView::branch:closed:has-children{\nborder-image:none;\nimage:url(:/qss/@NAME@/branch_close.png);\n}\n\n"
             "QTreeView::branch:open:has-children{\nborder-image:none;\nimage:url(:/qss/@NAME@/branch_open.png);\n}\n";
    Q_UNUSED(c);
    return rules;
}

void makeSheet(const QString &tmpl, const SheetColors &c)
{
    const bool silvery = c.name == "silvery";
    QString sheet = tmpl;
    sheet.replace("@BRANCH@", branchRules(c, silvery));
    // Alternating rows: a step away from the panel towards the title-bar colours.
    const QString alt = silvery ? c.dstart : (isDark(QColor(c.panel)) ? c.nstart : c.dend);
    const QList<QPair<QString, QString>> subst = {
        {"@NAME@", c.name},     {"@TEXT@", c.text},     {"@PANEL@", c.panel},
        {"@BORDER@", c.border}, {"@NSTART@", c.nstart}, {"@NEND@", c.nend},
        {"@DSTART@", c.dstart}, {"@DEND@", c.dend},     {"@HIGH@", c.high},
        {"@ALT@", alt}};
    for (const auto &s : subst)
        sheet.replace(s.first, s.second);
    if (sheet.contains('@'))
        fail("unfilled placeholder in sheet " + c.name);
    writeText("qss/" + c.name + ".css", sheet.toLatin1());
    g_qss << "qss/" + c.name + ".css";

    // The sheet's own pictures, in its colours.
    const QString dir = "qss/" + c.name + "/";
    const QColor text(c.text), border(c.border), panel(c.panel), high(c.high);
    const QColor faded = blend(text, panel, 0.6);
    const QColor box = isDark(panel) ? blend(panel, Qt::black, 0.25) : QColor(Qt::white);
    const QColor boxOff = blend(box, panel, 0.5);
    savePng(triangle(10, 0, text), dir + "add_top.png", g_qss);
    savePng(triangle(10, 1, text), dir + "add_right.png", g_qss);
    savePng(triangle(10, 2, text), dir + "add_bottom.png", g_qss);
    savePng(triangle(10, 3, text), dir + "add_left.png", g_qss);
    savePng(triangle(10, 1, text), dir + "branch_close.png", g_qss);
    savePng(triangle(10, 2, text), dir + "branch_open.png", g_qss);
    savePng(triangle(16, 1, text), dir + "calendar_nextmonth.png", g_qss);
    savePng(triangle(16, 3, text), dir + "calendar_prevmonth.png", g_qss);
    savePng(checkBox(13, false, Mark::Check, border, box, high), dir + "checkbox_checked.png", g_qss);
    savePng(checkBox(13, false, Mark::Check, border, boxOff, faded), dir + "checkbox_checked_disable.png", g_qss);
    savePng(checkBox(13, false, Mark::Partial, border, box, high), dir + "checkbox_parcial.png", g_qss);
    savePng(checkBox(13, false, Mark::Partial, border, boxOff, faded), dir + "checkbox_parcial_disable.png", g_qss);
    savePng(checkBox(13, false, Mark::None, border, box, high), dir + "checkbox_unchecked.png", g_qss);
    savePng(checkBox(13, false, Mark::None, border, boxOff, faded), dir + "checkbox_unchecked_disable.png", g_qss);
    savePng(checkBox(15, true, Mark::Dot, border, box, high), dir + "radiobutton_checked.png", g_qss);
    savePng(checkBox(15, true, Mark::Dot, border, boxOff, faded), dir + "radiobutton_checked_disable.png", g_qss);
    savePng(checkBox(15, true, Mark::None, border, box, high), dir + "radiobutton_unchecked.png", g_qss);
    savePng(checkBox(15, true, Mark::None, border, boxOff, faded), dir + "radiobutton_unchecked_disable.png", g_qss);
    if (silvery) {
        savePng(treeLine(16, true, true, border), dir + "branch_end.png", g_qss);
        savePng(treeLine(16, true, false, border), dir + "branch_more.png", g_qss);
        savePng(treeLine(16, false, false, border), dir + "vline.png", g_qss);
    }
}

QList<SheetColors> readTable(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        fail("cannot read " + path);
    QList<SheetColors> rows;
    QRegularExpression colour("^#[0-9A-F]{6}$");
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList p = line.split('\t', Qt::SkipEmptyParts);
        if (p.size() != 9)
            fail(QString("%1:%2: expected 9 columns").arg(path).arg(lineNo));
        for (int i = 1; i < 9; ++i)
            if (!colour.match(p[i]).hasMatch())
                fail(QString("%1:%2: bad colour %3").arg(path).arg(lineNo).arg(p[i]));
        rows << SheetColors{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]};
    }
    return rows;
}

void writeQrc(const QString &name, const QStringList &files, const QMap<QString, QString> &aliases = {})
{
    QString xml = "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const QString &f : files)
        xml += QString("  <file>%1</file>\n").arg(f);
    for (auto it = aliases.begin(); it != aliases.end(); ++it)
        xml += QString("  <file alias=\"%1\">%2</file>\n").arg(it.key(), it.value());
    xml += "</qresource>\n</RCC>\n";
    writeText(name + ".qrc", xml.toUtf8());
}

void makeLogo(int size, const QString &rel)
{
    // Program emblem on pure white: the pages show it through the white-to-transparent filter.
    QImage img = canvas(int(size * 3.6), size, Qt::white);
    withPainter(img, [&](QPainter &p) {
        QRectF disc(size * 0.1, size * 0.1, size * 0.8, size * 0.8);
        QLinearGradient g(disc.topLeft(), disc.bottomRight());
        g.setColorAt(0, QColor("#1296DB"));
        g.setColorAt(1, QColor("#00BB9E"));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(disc);
        QFont f(g_iconFamily);
        f.setPixelSize(int(size * 0.45));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(disc, Qt::AlignCenter, QString(QChar(0xF0E8)));
        QFont t;
        t.setPixelSize(int(size * 0.32));
        t.setBold(true);
        p.setFont(t);
        p.setPen(QColor("#324C6C"));
        p.drawText(QRectF(size, 0, size * 2.6, size), Qt::AlignVCenter | Qt::AlignLeft, "Dravik Zorta");
    });
    savePng(img, rel, g_main);
}

QImage appIcon(int size)
{
    QImage img = canvas(size, size);
    withPainter(img, [&](QPainter &p) {
        QLinearGradient g(0, 0, size, size);
        g.setColorAt(0, QColor("#1296DB"));
        g.setColorAt(1, QColor("#00BB9E"));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
        QFont f(g_iconFamily);
        f.setPixelSize(int(size * 0.62));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(0xF0E8)));
    });
    return img;
}

QImage loadingEmblem(int size)
{
    // Twelve spokes fading round the circle; the splash spins it.
    QImage img = canvas(size, size);
    withPainter(img, [&](QPainter &p) {
        p.translate(size / 2.0, size / 2.0);
        for (int i = 0; i < 12; ++i) {
            QColor c("#1296DB");
            c.setAlphaF(0.15 + 0.85 * i / 11.0);
            p.setPen(QPen(c, size / 16.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -size * 0.22), QPointF(0, -size * 0.42));
            p.rotate(30);
        }
    });
    return img;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4)
        fail("usage: zorta-resgen <resources dir> <output dir> <icon font file>");
    const QString src = QString::fromLocal8Bit(argv[1]);
    g_out = QString::fromLocal8Bit(argv[2]);
    const QString fontFile = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    QDir().mkpath(g_out);

    const int id = QFontDatabase::addApplicationFont(fontFile);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        fail("cannot load the icon font " + fontFile);
    g_iconFamily = families.first();

    QFile t(src + "/qss/template.qss");
    if (!t.open(QIODevice::ReadOnly))
        fail("cannot read " + t.fileName());
    const QString tmpl = QString::fromLatin1(t.readAll());
    for (const SheetColors &c : readTable(src + "/qss/colors.tsv"))
        makeSheet(tmpl, c);

    // Message-box pictures and dialog buttons.
    savePng(badge(64, 0xF129, QColor("#1296DB")), "image/msg_info.png", g_img);
    savePng(badge(64, 0xF128, QColor("#F0A30A")), "image/msg_question.png", g_img);
    savePng(badge(64, 0xF00D, QColor("#E04B4B")), "image/msg_error.png", g_img);
    savePng(glyphImage(36, 0xF00C, QColor("#22A559")), "image/btn_ok.png", g_img);
    savePng(glyphImage(36, 0xF00D, QColor("#E04B4B")), "image/btn_close.png", g_img);

    // Pictures of the main window: menus, toolbar, log levels, pages.
    const struct { const char *file; ushort glyph; const char *color; } icons[] = {
        {"import.png", 0xF07C, "#E8A33D"},   {"export.png", 0xF093, "#1296DB"},
        {"save_as.png", 0xF0C7, "#3D6FA8"},  {"proto.png", 0xF0E8, "#00BB9E"},
        {"feedback.png", 0xF0E5, "#5B6B7B"}, {"update.png", 0xF021, "#1296DB"},
        {"dev_start.png", 0xF04B, "#22A559"}, {"pause.png", 0xF04D, "#E04B4B"},
        {"debug.png", 0xF188, "#7A7A7A"},    {"warning.png", 0xF071, "#F0A30A"},
        {"critical.png", 0xF06A, "#E04B4B"}, {"info.png", 0xF05A, "#1296DB"},
        {"jia.png", 0xF067, "#22A559"},      {"jian.png", 0xF068, "#E04B4B"},
    };
    for (const auto &i : icons)
        savePng(glyphImage(32, i.glyph, QColor(i.color)), i.file, g_main);
    makeLogo(96, "logo.png");
    savePng(loadingEmblem(256), "intiloading.png", g_main);

    QImageWriter ico(g_out + "/dravik-logo.ico", "ico");
    if (!ico.write(appIcon(48)))
        fail("cannot write the application icon: " + ico.errorString());
    g_main << "dravik-logo.ico";

    writeQrc("img", g_img, {{"image/fontawesome-webfont.ttf", fontFile}});
    writeQrc("main", g_main);
    writeQrc("qss", g_qss);
    return 0;
}
