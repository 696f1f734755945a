// Application utilities of the kit: images, files, conversions, validators, system services.
#include "ui/kit/kitresources.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/quiwidget.h"
#include "ui/kit/settingsfile.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTest>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(UtilsTest, AppPathAndNameComeFromTheExecutable)
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    EXPECT_EQ(QUIWidget::appPath(), exe.absolutePath());
    EXPECT_EQ(QUIWidget::appName(), exe.fileName().section('.', 0, 0));
    EXPECT_FALSE(QUIWidget::appName().contains('/'));
}

TEST(UtilsTest, Bmp2PngClearsOnlyExactOpaqueWhite)
{
    QTemporaryDir dir;
    QImage img(3, 1, QImage::Format_RGB32);
    img.setPixelColor(0, 0, QColor(255, 255, 255));
    img.setPixelColor(1, 0, QColor(254, 255, 255));
    img.setPixelColor(2, 0, QColor(10, 20, 30));
    const QString bmp = dir.filePath("logo.bmp");
    ASSERT_TRUE(img.save(bmp, "BMP"));

    const QImage out = QUIWidget::Bmp2Png(bmp);
    ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(out.pixelColor(0, 0), QColor(255, 255, 255, 0));
    EXPECT_EQ(out.pixelColor(1, 0), QColor(254, 255, 255, 255));
    EXPECT_EQ(out.pixelColor(2, 0), QColor(10, 20, 30, 255));
    EXPECT_TRUE(QUIWidget::Bmp2Png(dir.filePath("missing.bmp")).isNull());
}

TEST(UtilsTest, CopyKeepsTheOwnersRights)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src.ini");
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[BASE]\n");
    }
    ASSERT_TRUE(QFile::setPermissions(src, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                               QFile::ReadOther));
    const QString dst = dir.filePath("dst.ini");
    ASSERT_TRUE(QUIWidget::copyFile(src, dst));
    const QFile::Permissions p = QFile::permissions(dst);
    EXPECT_TRUE(p & QFile::ReadOwner);
    EXPECT_TRUE(p & QFile::WriteOwner);
    EXPECT_TRUE(p & QFile::ReadGroup);
    EXPECT_FALSE(p & QFile::WriteOther);

    // A read-only source (a resource) gives a copy its owner can change.
    initKitResources();
    const QString sheet = dir.filePath("silvery.css");
    ASSERT_TRUE(QUIWidget::copyFile(":/qss/silvery.css", sheet));
    QFile copy(sheet);
    EXPECT_TRUE(copy.open(QIODevice::ReadWrite));

    // An existing target is left alone and the failure is reported.
    EXPECT_FALSE(QUIWidget::copyFile(src, sheet));
    EXPECT_FALSE(QUIWidget::copyFile(dir.filePath("nope"), dir.filePath("x")));
}

TEST(UtilsTest, DirectoriesAreMadeAndEmptied)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath("a/b/c");
    QUIWidget::newDir(deep);
    EXPECT_TRUE(QUIWidget::folderIsExist(deep));
    QFile f(deep + "/file.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(QUIWidget::fileIsExist(deep + "/file.txt"));
    QUIWidget::deleteDirectory(dir.filePath("a"));
    EXPECT_TRUE(QUIWidget::folderIsExist(dir.filePath("a")));
    EXPECT_TRUE(QDir(dir.filePath("a")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(QUIWidget::getFileNameWithExtension("/x/y/z.pcap"), "z.pcap");
}

TEST(UtilsTest, NumberConversions)
{
    EXPECT_EQ(QUIWidget::strHexToDecimal("ff"), 255);
    EXPECT_EQ(QUIWidget::strHexToDecimal("zz"), 0);
    EXPECT_EQ(QUIWidget::strDecimalToDecimal("1234"), 1234);
    EXPECT_EQ(QUIWidget::strDecimalToDecimal("12a"), 0);
    EXPECT_EQ(QUIWidget::strBinToDecimal("1010"), 10);
    EXPECT_EQ(QUIWidget::strBinToDecimal("102"), 0);
    EXPECT_EQ(QUIWidget::strHexToStrBin("1ff"), "11111111");
    EXPECT_EQ(QUIWidget::strHexToStrBin("5"), "00000101");
    EXPECT_EQ(QUIWidget::decimalToStrBin1(5), "00000101");
    EXPECT_EQ(QUIWidget::decimalToStrBin1(300), "100101100");
    EXPECT_EQ(QUIWidget::decimalToStrBin2(5), "0000000000000101");
    EXPECT_EQ(QUIWidget::decimalToStrHex(10), "0a");
    EXPECT_EQ(QUIWidget::decimalToStrHex(255), "ff");
    EXPECT_EQ(QUIWidget::decimalToStrHex(4096), "1000");
    EXPECT_EQ(QUIWidget::intToByte(0x01020304), bytes({1, 2, 3, 4}));
    EXPECT_EQ(QUIWidget::byteToInt(bytes({0xFF, 0xFF, 0xFF, 0xFE})), -2);
    EXPECT_EQ(QUIWidget::byteToInt(bytes({1, 2})), 0);
    EXPECT_EQ(QUIWidget::ushortToByte(0xABCD), bytes({0xAB, 0xCD}));
    EXPECT_EQ(QUIWidget::byteToUShort(bytes({0xAB, 0xCD, 0x01})), 0xABCD);
}

TEST(UtilsTest, ChecksumsCoverEveryByte)
{
    EXPECT_EQ(QUIWidget::getOrCode(QByteArray()), 0);
    EXPECT_EQ(QUIWidget::getOrCode(bytes({0x0F, 0xF0, 0x01})), 0xFE);
    EXPECT_EQ(QUIWidget::getCheckCode(QByteArray()), 0);
    EXPECT_EQ(QUIWidget::getCheckCode(bytes({0x80, 0x80, 0x05})), 0x05);
    // 256 bytes and more: every byte counts, and the call returns.
    EXPECT_EQ(QUIWidget::getCheckCode(QByteArray(256, '\x01')), 0x00);
    EXPECT_EQ(QUIWidget::getCheckCode(QByteArray(300, '\x01')), 300 % 256);
    EXPECT_EQ(QUIWidget::getCheckCode(QByteArray(70000, '\x03')), (70000 * 3) % 256);
}

TEST(UtilsTest, XorIsReversibleOnWholeText)
{
    const QString cases[] = {"plain text", QString::fromUtf8("端口 veth0 ✓"),
                             QString::fromUtf8("emoji \xF0\x9F\x98\x80 pair"), QString("a") + QChar('k') + "b"};
    for (const QString &text : cases) {
        const QString once = QUIWidget::getXorEncryptDecrypt(text, 'k');
        EXPECT_EQ(once.size(), text.size());
        EXPECT_EQ(QUIWidget::getXorEncryptDecrypt(once, 'k'), text) << text.toStdString();
    }
    EXPECT_EQ(QUIWidget::getXorEncryptDecrypt(QString("AB"), char(0x01)), "@C");
    const QByteArray data = bytes({0x00, 0x7F, 0x80, 0xFF, 0x00});
    const QByteArray enc = QUIWidget::getXorEncryptDecrypt(data, char(0xA5));
    EXPECT_EQ(enc, bytes({0xA5, 0xDA, 0x25, 0x5A, 0xA5}));
    EXPECT_EQ(QUIWidget::getXorEncryptDecrypt(enc, char(0xA5)), data);
}

TEST(UtilsTest, AsciiRenderingAndParsing)
{
    struct Case {
        QByteArray data;
        QString text;
    } cases[] = {
        {bytes({0x01, 'A'}), "\\SOHA"},
        {bytes({0x0E, 'H'}), "\\x0eH"},  // not "\SOH"
        {bytes({0x0E, 'I'}), "\\SOI"},
        {bytes({' ', 'a'}), "\\x20a"},
        {bytes({'\\'}), "\\x5C"},
        {bytes({0x7F, 0x80, 0xFF}), "\\x7F\\x80\\xff"},
        {bytes({0x00, 0x1F, 0x0A}), "\\NUL\\US\\LF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QUIWidget::byteArrayToAsciiStr(c.data), c.text) << c.text.toStdString();
        EXPECT_EQ(QUIWidget::asciiStrToByteArray(c.text), c.data) << c.text.toStdString();
    }
    // Every pair of bytes survives the round trip.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; b += 17) {
            const QByteArray data = bytes({a, b, a});
            ASSERT_EQ(QUIWidget::asciiStrToByteArray(QUIWidget::byteArrayToAsciiStr(data)), data)
                << a << " " << b;
        }
    EXPECT_EQ(QUIWidget::asciiStrToByteArray("\\SO\\SOH"), bytes({0x0E, 0x01}));
    EXPECT_EQ(QUIWidget::asciiStrToByteArray("\\q"), QByteArray("\\q"));
    EXPECT_EQ(QUIWidget::asciiStrToByteArray("\\xZ1"), QByteArray("\\xZ1"));
}

TEST(UtilsTest, HexTextRejectsWhatIsNotHex)
{
    struct Case {
        QString text;
        bool ok;
        QByteArray data;
    } cases[] = {
        {"01 ab", true, bytes({0x01, 0xAB})},
        {"01AB", true, bytes({0x01, 0xAB})},
        {"  0a  ff ", true, bytes({0x0A, 0xFF})},
        {"7", true, QByteArray()},
        {"01 2", true, bytes({0x01})},
        {"0g", false, QByteArray()},
        {"01 zz", false, QByteArray()},
        {"0x10", false, QByteArray()},
        {QString::fromUtf8("0１"), false, QByteArray()},
    };
    for (const Case &c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(QUIWidget::hexStrToByteArray(c.text, &ok), c.data) << c.text.toStdString();
        EXPECT_EQ(ok, c.ok) << c.text.toStdString();
    }
    EXPECT_EQ(QUIWidget::byteArrayToHexStr(bytes({0x01, 0xAB})), "01 AB");
    EXPECT_EQ(QUIWidget::byteArrayToHexStr(QByteArray()), "");
    EXPECT_EQ(QUIWidget::convertHexChar('F'), 15);
    EXPECT_EQ(QUIWidget::convertHexChar('G'), -1);
}

TEST(UtilsTest, Validators)
{
    struct Case {
        bool (*check)(const QString &);
        const char *text;
        bool expected;
    } cases[] = {
        {QUIWidget::isIP, "192.0.2.1", true},         {QUIWidget::isIP, "255.255.255.255", true},
        {QUIWidget::isIP, "256.1.1.1", false},        {QUIWidget::isIP, "1.2.3", false},
        {QUIWidget::isIP, "1.2.3.4 ", false},         {QUIWidget::isIP, "x1.2.3.4", false},
        {QUIWidget::isMac, "02-00-5E-10-00-01", true}, {QUIWidget::isMac, "02:00:5E:10:00:01", false},
        {QUIWidget::isMac, "02-00-5e-10-00-01", false}, {QUIWidget::isTel, "13812345678", true},
        {QUIWidget::isTel, "12812345678", false},     {QUIWidget::isTel, "1381234567", false},
        {QUIWidget::isEmail, "a@b.com", true},        {QUIWidget::isEmail, "a.com", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.check(c.text), c.expected) << c.text;
}

TEST(UtilsTest, LocalAddressIsTheFirstNonLoopbackIPv4)
{
    // What the kernel lists, read without Qt.
    QStringList others;
    bool loopback = false;
    ifaddrs *list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (QString(text).startsWith("127."))
            loopback = true;
        else
            others << text;
    }
    freeifaddrs(list);

    const QString ip = QUIWidget::getLocalIP();
    if (!others.isEmpty()) {
        EXPECT_TRUE(others.contains(ip)) << ip.toStdString();
    } else {
        EXPECT_EQ(ip, loopback ? "127.0.0.1" : "");
    }
    EXPECT_NE(QHostAddress(ip).protocol(), QAbstractSocket::IPv6Protocol);
}

TEST(UtilsTest, WebProbeGoesOnlyToTheAddressInTheSettings)
{
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "layout", "dravik-zorta");
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString here = QString("127.0.0.1:%1").arg(listener.serverPort());

    const struct {
        const char *how;
        QVariant value;  // invalid: not set
        bool ok;
    } cases[] = {
        {"not set", QVariant(), false},
        {"blank", QString("  "), false},
        {"the listener", here, true},
        {"port out of range", QString("127.0.0.1:70000"), false},
        {"port not a number", QString("127.0.0.1:http"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        if (c.value.isValid())
            store.setValue("webProbe", c.value);
        else
            store.remove("webProbe");
        store.sync();
        EXPECT_EQ(QUIWidget::isWebOk(), c.ok);
        EXPECT_EQ(listener.waitForNewConnection(c.ok ? 1000 : 0), c.ok) << "probed only when asked";
        if (QTcpSocket *probe = listener.nextPendingConnection())
            probe->close();  // the server still owns it
    }
    listener.close();
    store.setValue("webProbe", here);
    store.sync();
    EXPECT_FALSE(QUIWidget::isWebOk()) << "nobody listens any more";
}

TEST(UtilsTest, PageAndNameHelpersWorkWithoutTheNetwork)
{
    EXPECT_EQ(QUIWidget::getNetIP("a<br/>b<br/>c<br/>ip = 198.51.100.7\r\n<br/>e"), "198.51.100.7");
    EXPECT_EQ(QUIWidget::getNetIP("too short"), "");
    EXPECT_EQ(QUIWidget::urlToIP("203.0.113.9"), "203.0.113.9");

    QTemporaryDir dir;
    QFile page(dir.filePath("page.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(QByteArray("<html>ok</html>\0tail", 20));
    page.close();
    EXPECT_EQ(QUIWidget::getHtml(QUrl::fromLocalFile(page.fileName()).toString()), "<html>ok</html>");
}

// A stand-in that records its arguments, and what PATH and HOME it was given, in log.
static void writeStandIn(const QString &path, const QString &log)
{
    QFile fake(path);
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QString("#!/bin/sh\nprintf '%s|' \"$@\" > '%1.tmp'\nprintf 'PATH=%s HOME=%s' \"$PATH\" \"$HOME\" >> '%1.tmp'\n"
                       "mv '%1.tmp' '%1'\n")
                   .arg(log)
                   .toUtf8());
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(UtilsTest, ClockIsSetWithTheDateCommandAndOnlyValidValues)
{
    // The command is named by its full path (the stand-in here), never looked up in
    // PATH, whose "date" (another stand-in) would be another user's when run as root.
    QTemporaryDir dir, onPath;
    const QString log = dir.filePath("args");
    const QString pathLog = onPath.filePath("args");
    writeStandIn(dir.filePath("date"), log);
    writeStandIn(onPath.filePath("date"), pathLog);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", onPath.path().toUtf8() + ":" + oldPath);
    const QString date = dir.filePath("date");

    EXPECT_TRUE(QUIWidget::setSystemDateTime("2026", "12", "31", "23", "59", "58", date));
    QFile args(log);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QString told = QString::fromUtf8(args.readAll());
    EXPECT_TRUE(told.startsWith("--set|2026-12-31 23:59:58|")) << told.toStdString();
    if (::geteuid() == 0)
        EXPECT_TRUE(told.contains("PATH=/usr/sbin:/usr/bin:/sbin:/bin ")) << told.toStdString();
    args.close();
    QFile::remove(log);
    EXPECT_FALSE(QFile::exists(pathLog)) << "PATH's date was run";

    EXPECT_FALSE(QUIWidget::setSystemDateTime("2026", "02", "30", "00", "00", "00", date));
    EXPECT_FALSE(QUIWidget::setSystemDateTime("2026", "1", "1", "25", "0", "0", date));
    EXPECT_FALSE(QUIWidget::setSystemDateTime("2026;reboot", "1", "1", "0", "0", "0", date));
    // A date in a folder others can write is not run.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    EXPECT_FALSE(QUIWidget::setSystemDateTime("2026", "12", "31", "23", "59", "58", date));
    EXPECT_FALSE(QFile::exists(log));
    qputenv("PATH", oldPath);
}

// A helper (the browser's opener) runs by its full path, only when nobody else could
// change it, and as root with a fixed PATH and root's own home.
TEST(UtilsTest, HelpersRunOnlyWhenNobodyElseCouldChangeThem)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("args");
    writeStandIn(dir.filePath("opener"), log);
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", "/home/eve");
    QString why;
    EXPECT_TRUE(settingsfile::startHelper(dir.filePath("opener"), {"file:///x/help.html"}, why)) << why.toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(log) && waited.elapsed() < 10000)
        QTest::qWait(20);
    QFile args(log);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QString told = QString::fromUtf8(args.readAll());
    EXPECT_TRUE(told.startsWith("file:///x/help.html|")) << told.toStdString();
    if (::geteuid() == 0)
        EXPECT_TRUE(told.endsWith("PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=" + QFile::decodeName(::getpwuid(0)->pw_dir))) << told.toStdString();
    args.close();
    QFile::remove(log);

    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("opener")).constData(), 0757), 0);
    EXPECT_FALSE(settingsfile::startHelper(dir.filePath("opener"), {"file:///x/help.html"}, why));
    EXPECT_EQ(why, dir.filePath("opener") + " 可被其他用户修改，不予运行：" + dir.filePath("opener") +
                       " 可被组或其他用户写入 (权限 0757)");
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_FALSE(settingsfile::startHelper(dir.filePath("none"), {}, why));
    EXPECT_EQ(why, "未找到 " + dir.filePath("none"));
    qputenv("HOME", oldHome);
}

TEST(UtilsTest, AutostartEntryIsWrittenAndRemoved)
{
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    const QString entry = dir.filePath("autostart/zorta.desktop");

    ASSERT_TRUE(QUIWidget::runWithSystem("zorta", "/opt/dz/bin/dravik zorta \"x\" $HOME 100%", true));
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("Exec=\"/opt/dz/bin/dravik zorta \\\"x\\\" \\$HOME 100%%\"\n")) << text.toStdString();

    EXPECT_TRUE(QUIWidget::runWithSystem("zorta", QString(), false));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(QUIWidget::runWithSystem("../escape", "/bin/true", true));
    EXPECT_FALSE(QFile::exists(dir.filePath("escape.desktop")));
    if (old.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

TEST(UtilsTest, RunLogAppendsDatedLines)
{
    const QString folder = "kit_utils_runinfo_" + QString::number(QCoreApplication::applicationPid());
    QUIWidget::writeInfo("first", folder);
    QUIWidget::writeInfo("second", folder);
    const QString file = QString("%1/%2/%3_runinfo_%4.txt")
                             .arg(QUIWidget::appPath(), folder, QUIWidget::appName(),
                                  QDate::currentDate().toString("yyyy"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    f.close();
    QDir(QUIWidget::appPath() + "/" + folder).removeRecursively();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}first$").match(lines[0]).hasMatch());
    EXPECT_TRUE(lines[1].endsWith("second"));
}

TEST(UtilsTest, ConfigCheckFlagsEmptyValues)
{
    QTemporaryDir dir;
    const QString saved = QUIConfig::ConfigFile;
    struct Case {
        QByteArray content;
        bool good;
    } cases[] = {
        {"", false},
        {"[BaseConfig]\nname=\n", false},
        {"[BaseConfig]\nname=zorta\nsize=9\n", true},
        {"[BaseConfig]\na=b=c\n", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        QUIConfig::ConfigFile = dir.filePath(QString("config%1.ini").arg(n++));
        QFile f(QUIConfig::ConfigFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        EXPECT_EQ(QUIConfig::CheckConfig(), c.good) << c.content.constData();
    }
    QUIConfig::ConfigFile = saved;
}

}  // namespace
