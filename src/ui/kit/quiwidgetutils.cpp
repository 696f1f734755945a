// The application utilities of QUIWidget: files and folders, conversions, validators,
// network probes and system services.
#include "ui/kit/quiwidget.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QTcpSocket>
#include <QTextCodec>
#include <QTextStream>
#include <QTranslator>

#include "ui/kit/settingsfile.h"

QString QUIWidget::appName()
{
    QString name = QCoreApplication::applicationFilePath();
    name = name.mid(name.lastIndexOf('/') + 1);
    return name.left(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'));
}

QString QUIWidget::appPath()
{
    return QCoreApplication::applicationDirPath();
}

QImage QUIWidget::Bmp2Png(const QString &file)
{
    QImage image(file);
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *pixel = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, pixel += 4) {
            if (pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255 && pixel[3] == 255)
                pixel[3] = 0;
        }
    }
    return image;
}

static QRect availableDesk()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int QUIWidget::deskWidth()
{
    return availableDesk().width();
}

int QUIWidget::deskHeight()
{
    return availableDesk().height();
}

void QUIWidget::setFormInCenter(QWidget *frm)
{
    frm->move(deskWidth() / 2 - frm->width() / 2, deskHeight() / 2 - frm->height() / 2);
}

void QUIWidget::newDir(const QString &dirName)
{
    QString path = dirName;
    if (!path.startsWith('/') && !path.contains(":/"))
        path = QString("%1/%2").arg(appPath(), dirName);
    QDir dir(path);
    if (!dir.exists())
        dir.mkpath(path);
}

void QUIWidget::deleteDirectory(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return;
    dir.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            deleteDirectory(entry.absoluteFilePath());
            QDir().rmdir(entry.absoluteFilePath());
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

bool QUIWidget::fileIsExist(const QString &strFile)
{
    return QFile(strFile).exists();
}

bool QUIWidget::folderIsExist(const QString &strFolder)
{
    return QDir(strFolder).exists();
}

bool QUIWidget::copyFile(const QString &sourceFile, const QString &targetFile)
{
    if (!QFile::copy(sourceFile, targetFile))
        return false;
    // A copy of a read-only file (a resource, for one) must still be the owner's to change.
    const QFile::Permissions rights =
        QFile::permissions(sourceFile) | QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
        QFile::WriteUser;
    return QFile::setPermissions(targetFile, rights);
}

QString QUIWidget::getFileName(const QString &filter, QString defaultPath)
{
    return QFileDialog::getOpenFileName(nullptr, QString::fromUtf8("选择文件"), defaultPath, filter);
}

QStringList QUIWidget::getFileNames(const QString &filter, QString defaultPath)
{
    return QFileDialog::getOpenFileNames(nullptr, QString::fromUtf8("选择文件"), defaultPath, filter);
}

QString QUIWidget::getFolderName()
{
    return QFileDialog::getExistingDirectory();
}

QString QUIWidget::getFileNameWithExtension(const QString &strFilePath)
{
    return QFileInfo(strFilePath).fileName();
}

QStringList QUIWidget::getFolderFileNames(const QStringList &filter)
{
    const QString folder = getFolderName();
    if (folder.isEmpty())
        return QStringList();
    QDir dir(folder);
    if (!dir.exists())
        return QStringList();
    dir.setNameFilters(filter);
    return dir.entryList(filter);
}

QByteArray QUIWidget::UnicodeStr(const QString &str)
{
    QTextCodec *codec = QTextCodec::codecForName("GB2312");
    return codec ? codec->fromUnicode(str) : str.toLocal8Bit();
}

void QUIWidget::setCode()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

void QUIWidget::setTranslator(const QString &qmFile)
{
    auto *translator = new QTranslator(qApp);
    translator->load(qmFile);
    qApp->installTranslator(translator);
}

void QUIWidget::sleep(int msec)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < msec)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

// ---------------------------------------------------------------- validators

bool QUIWidget::isIP(const QString &ip)
{
    static const QRegularExpression re(
        "\\A(?:((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?))\\z");
    return re.match(ip).hasMatch();
}

bool QUIWidget::isMac(const QString &mac)
{
    static const QRegularExpression re("\\A(?:^[A-F0-9]{2}(-[A-F0-9]{2}){5}$)\\z");
    return re.match(mac).hasMatch();
}

bool QUIWidget::isTel(const QString &tel)
{
    if (tel.length() != 11)
        return false;
    return tel.startsWith("13") || tel.startsWith("14") || tel.startsWith("15") ||
           tel.startsWith("18");
}

bool QUIWidget::isEmail(const QString &email)
{
    return email.contains("@") && email.contains(".com");
}

// ---------------------------------------------------------------- numbers

int QUIWidget::strHexToDecimal(const QString &strHex)
{
    bool ok = false;
    const int v = strHex.toInt(&ok, 16);
    return ok ? v : 0;
}

int QUIWidget::strDecimalToDecimal(const QString &strDecimal)
{
    bool ok = false;
    const int v = strDecimal.toInt(&ok, 10);
    return ok ? v : 0;
}

int QUIWidget::strBinToDecimal(const QString &strBin)
{
    bool ok = false;
    const int v = strBin.toInt(&ok, 2);
    return ok ? v : 0;
}

QString QUIWidget::strHexToStrBin(const QString &strHex)
{
    const uchar v = uchar(strHexToDecimal(strHex));
    return QString::number(v, 2).rightJustified(8, '0');
}

QString QUIWidget::decimalToStrBin1(int decimal)
{
    return QString::number(uint(decimal), 2).rightJustified(8, '0');
}

QString QUIWidget::decimalToStrBin2(int decimal)
{
    return QString::number(uint(decimal), 2).rightJustified(16, '0');
}

QString QUIWidget::decimalToStrHex(int decimal)
{
    return QString::number(uint(decimal), 16).rightJustified(2, '0');
}

QByteArray QUIWidget::intToByte(int i)
{
    const quint32 v = quint32(i);
    QByteArray out(4, '\0');
    out[0] = char(v >> 24);
    out[1] = char(v >> 16);
    out[2] = char(v >> 8);
    out[3] = char(v);
    return out;
}

int QUIWidget::byteToInt(const QByteArray &data)
{
    if (data.size() < 4)
        return 0;
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    return int((quint32(d[0]) << 24) | (quint32(d[1]) << 16) | (quint32(d[2]) << 8) | d[3]);
}

QByteArray QUIWidget::ushortToByte(ushort i)
{
    QByteArray out(2, '\0');
    out[0] = char(i >> 8);
    out[1] = char(i);
    return out;
}

int QUIWidget::byteToUShort(const QByteArray &data)
{
    if (data.size() < 2)
        return 0;
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    return (int(d[0]) << 8) | d[1];
}

// ---------------------------------------------------------------- bytes and text

QString QUIWidget::getXorEncryptDecrypt(const QString &str, char key)
{
    // Only the low byte of each UTF-16 unit changes, so every character survives
    // (surrogates stay surrogates) and applying it twice gives the text back.
    QString out = str;
    const ushort k = uchar(key);
    for (QChar &c : out)
        c = QChar(ushort(c.unicode() ^ k));
    return out;
}

QByteArray QUIWidget::getXorEncryptDecrypt(const QByteArray &data, char key)
{
    QByteArray out = data;
    for (char &b : out)
        b = char(b ^ key);
    return out;
}

quint8 QUIWidget::getOrCode(const QByteArray &data)
{
    quint8 result = 0;
    for (char b : data)
        result ^= quint8(b);
    return result;
}

quint8 QUIWidget::getCheckCode(const QByteArray &data)
{
    quint8 sum = 0;
    for (char b : data)  // any length: the counter is not 8 bits wide
        sum = quint8(sum + quint8(b));
    return sum;
}

static char hexDigit(QChar c)
{
    return c.unicode() < 128 ? QUIWidget::convertHexChar(char(c.unicode())) : char(-1);
}

static const char *const kControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// The longest control name at `pos` of `text` (after a backslash), or -1.
static int controlAt(const QString &text, int pos, int *length)
{
    int best = -1, bestLen = 0;
    for (int i = 0; i < 32; ++i) {
        const QLatin1String name(kControlNames[i]);
        if (name.size() > bestLen && text.midRef(pos, name.size()) == name) {
            best = i;
            bestLen = name.size();
        }
    }
    *length = bestLen;
    return best;
}

static QString renderByte(uchar b)
{
    if (b < 32)
        return QString("\\") + QLatin1String(kControlNames[b]);
    if (b == 127)
        return "\\x7F";
    if (b == 92)
        return "\\x5C";
    if (b > 32 && b < 127)
        return QString(QChar(b));
    return "\\x" + QUIWidget::decimalToStrHex(b);
}

QString QUIWidget::byteArrayToAsciiStr(const QByteArray &data)
{
    QString out;
    for (int i = 0; i < data.size(); ++i) {
        const uchar b = uchar(data.at(i));
        QString piece = renderByte(b);
        if (b < 32 && i + 1 < data.size()) {
            // "\SO" followed by "H" would read back as "\SOH": write such a byte in hex.
            int len = 0;
            controlAt(piece.mid(1) + renderByte(uchar(data.at(i + 1))), 0, &len);
            if (len != piece.size() - 1)
                piece = "\\x" + decimalToStrHex(b);
        }
        out += piece;
    }
    return out.trimmed();
}

QByteArray QUIWidget::asciiStrToByteArray(const QString &str)
{
    QByteArray out;
    const int n = str.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = str.at(i);
        if (c == '\\' && i + 1 < n) {
            if (str.at(i + 1) == 'x' && i + 3 < n) {
                const char h = hexDigit(str.at(i + 2)), l = hexDigit(str.at(i + 3));
                if (h >= 0 && l >= 0) {
                    out.append(char(h * 16 + l));
                    i += 3;
                    continue;
                }
            }
            int len = 0;
            const int code = controlAt(str, i + 1, &len);
            if (code >= 0) {
                out.append(char(code));
                i += len;
                continue;
            }
        }
        // Anything else stands for itself; text beyond Latin-1 as UTF-8.
        if (c.unicode() < 256)
            out.append(char(c.unicode()));
        else
            out.append(QString(c).toUtf8());
    }
    return out;
}

QByteArray QUIWidget::hexStrToByteArray(const QString &str, bool *ok)
{
    QByteArray out;
    const int n = str.size();
    for (int i = 0; i < n; ++i) {
        if (str.at(i) == ' ')
            continue;
        if (i + 1 >= n)
            break;  // an odd last digit is dropped
        const char h = hexDigit(str.at(i)), l = hexDigit(str.at(i + 1));
        if (h < 0 || l < 0) {
            if (ok)
                *ok = false;
            return QByteArray();
        }
        out.append(char(h * 16 + l));
        ++i;
    }
    if (ok)
        *ok = true;
    return out;
}

char QUIWidget::convertHexChar(char ch)
{
    if (ch >= '0' && ch <= '9')
        return char(ch - '0');
    if (ch >= 'A' && ch <= 'F')
        return char(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f')
        return char(ch - 'a' + 10);
    return char(-1);
}

QString QUIWidget::byteArrayToHexStr(const QByteArray &data)
{
    QStringList parts;
    for (char b : data)
        parts << QString::number(uchar(b), 16).rightJustified(2, '0').toUpper();
    return parts.join(' ');
}

// ---------------------------------------------------------------- network

QString QUIWidget::getLocalIP()
{
    bool loopback = false;
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (address.isLoopback()) {
            loopback = true;
            continue;
        }
        return address.toString();
    }
    return loopback ? QString("127.0.0.1") : QString();
}

QString QUIWidget::getNetIP(const QString &webCode)
{
    QString web = webCode;
    web.remove(' ').remove('\r').remove('\n');
    const QStringList pieces = web.split("<br/>");
    if (pieces.size() < 4)
        return QString();
    const QStringList parts = pieces.at(3).split("=");
    return parts.size() < 2 ? QString() : parts.at(1);
}

QString QUIWidget::urlToIP(const QString &url)
{
    const QHostInfo info = QHostInfo::fromName(url);
    const QList<QHostAddress> addresses = info.addresses();
    return addresses.isEmpty() ? QString() : addresses.first().toString();
}

bool QUIWidget::ipLive(const QString &ip, int port, int timeout)
{
    QTcpSocket socket;
    socket.connectToHost(ip, quint16(port));
    const bool live = socket.waitForConnected(timeout);
    socket.abort();
    return live;
}

bool QUIWidget::isWebOk()
{
    // The operator names the address to probe; nothing is probed unasked.
    const QString probe = settingsfile::open()->value(QStringLiteral("webProbe")).toString().trimmed();
    if (probe.isEmpty())
        return false;
    // "address" or "address:port"; a bare IPv6 address has more than one colon.
    QString host = probe;
    int port = 80;
    const int colon = probe.lastIndexOf(':');
    if (colon > 0 && probe.indexOf(':') == colon) {
        bool ok = false;
        port = probe.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return false;
        host = probe.left(colon);
    }
    return ipLive(host, port, 1000);
}

QString QUIWidget::getHtml(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    QByteArray body = reply->readAll();
    reply->deleteLater();
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    return QString::fromUtf8(body);
}

// ---------------------------------------------------------------- system services

bool QUIWidget::setSystemDateTime(const QString &year, const QString &month, const QString &day,
                                  const QString &hour, const QString &min, const QString &sec,
                                  const QString &program)
{
    // Only digits reach the command, and only a real date and time.
    static const QRegularExpression digits("\\A\\d{1,4}\\z");
    for (const QString *part : {&year, &month, &day, &hour, &min, &sec})
        if (!digits.match(*part).hasMatch())
            return false;
    const QDate date(year.toInt(), month.toInt(), day.toInt());
    const QTime time(hour.toInt(), min.toInt(), sec.toInt());
    if (!date.isValid() || !time.isValid())  // QDateTime alone would take 25:00 as midnight
        return false;
    const QDateTime when(date, time);
    // Never a "date" of PATH's, nor one another user could change: it runs as root.
    const QString refused = settingsfile::runRefusal(program);
    if (!refused.isEmpty()) {
        qWarning("%s", refused.toUtf8().constData());
        return false;
    }
    QProcess command;
    command.setProcessEnvironment(settingsfile::helperEnvironment());
    command.start(program, {"--set", when.toString("yyyy-MM-dd HH:mm:ss")});
    if (!command.waitForStarted(30000) || !command.waitForFinished(30000))
        return false;
    return command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

static QString desktopQuote(const QString &arg)
{
    // Desktop-entry Exec quoting: double quotes, with ", `, $ and \ escaped.
    QString quoted = arg;
    quoted.replace("\\", "\\\\").replace("\"", "\\\"").replace("`", "\\`").replace("$", "\\$");
    return "\"" + quoted + "\"";
}

bool QUIWidget::runWithSystem(const QString &strName, const QString &strPath, bool autoRun)
{
    if (strName.isEmpty() || strName.contains('/') || strName.startsWith('.'))
        return false;
    QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty())
        config = QDir::homePath() + "/.config";
    const QString dir = config + "/autostart";
    const QString file = dir + "/" + strName + ".desktop";
    if (!autoRun)
        return !QFile::exists(file) || QFile::remove(file);
    if (!QDir().mkpath(dir))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QString entry = "[Desktop Entry]\nType=Application\n";
    entry += "Name=" + QString(strName).replace('\n', ' ') + "\n";
    entry += "Exec=" + desktopQuote(QString(strPath).replace('\n', ' ')).replace("%", "%%") + "\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    out.write(entry.toUtf8());
    return out.commit();
}

void QUIWidget::writeInfo(const QString &info, const QString &filePath)
{
    const QString folder = QString("%1/%2").arg(appPath(), filePath);
    QDir().mkpath(folder);
    const QString fileName = QString("%1/%2_runinfo_%3.txt")
                                 .arg(folder, appName(), QDate::currentDate().toString("yyyy"));
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream << QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss") << info << "\n";
}
