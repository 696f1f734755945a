#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The kit's frameless window shell (title bar with glyph, title, style menu, minimise,
// maximise and close) and the static services every page uses: message boxes, the input
// box, style sheets, and application utilities.
class QUIWidget : public QDialog
{
    Q_OBJECT
public:
    // A fixed type makes every int a value of the enum: setStyle's fallback for a number
    // outside the table is then defined behaviour, not one the optimiser may drop.
    enum Style : int {
        Style_Silvery = 0,
        Style_Blue = 1,
        Style_LightBlue = 2,
        Style_DarkBlue = 3,
        Style_Gray = 4,
        Style_LightGray = 5,
        Style_DarkGray = 6,
        Style_Black = 7,
        Style_LightBlack = 8,
        Style_DarkBlack = 9,
        Style_PSBlack = 10,
        Style_FlatBlack = 11,
        Style_FlatWhite = 12
    };
    Q_ENUM(Style)

    enum Widget {
        Widget_Icon = 0,
        Widget_Menu = 1,
        Widget_Min = 2,
        Widget_Max = 3,
        Widget_Normal = 4,
        Widget_Close = 5
    };
    Q_ENUM(Widget)

    // One row of the style table: the menu text and the sheet it applies.
    struct StyleInfo {
        Style style;
        QString menuText;
        QString qssFile;
    };
    static QList<StyleInfo> styles();

    explicit QUIWidget(QWidget *parent = nullptr);
    using QDialog::setVisible;
    ~QUIWidget() override;

    QSize sizeHint() const override { return QSize(600, 450); }
    QSize minimumSizeHint() const override { return QSize(200, 150); }

    QLabel *getLabIco() const { return labIco; }
    QLabel *getLabTitle() const { return labTitle; }
    QToolButton *getBtnMenu() const { return btnMenu; }
    QPushButton *getBtnMenuMin() const { return btnMenu_Min; }
    QPushButton *getBtnMenuMax() const { return btnMenu_Max; }
    QPushButton *getBtnMenuMClose() const { return btnMenu_Close; }
    QWidget *getWidgetTitle() const { return widgetTitle; }
    QWidget *getMainWidget() const { return mainWidget; }
    QString getTitle() const { return title; }
    Qt::Alignment getAlignment() const { return alignment; }
    bool isMaximised() const { return maximised; }

    // ---- message boxes and input box ----
    // Information and error boxes share one window and return at once; closeSec > 0
    // closes it after that many seconds.
    static void showMessageBoxInfo(const QString &info, int closeSec = 0);
    static void showMessageBoxError(const QString &info, int closeSec = 0);
    // Modal; 0x4000 for OK, 0x10000 for Cancel or the close button, 0 otherwise (Escape).
    static int showMessageBoxQuestion(const QString &info);
    // Modal; ok is true only when the operator pressed OK.
    static QString showInputBox(bool &ok, const QString &title, int type = 0, int closeSec = 0,
                                QString defaultValue = QString(), bool pwd = false);

    // ---- styles ----
    // Applies a sheet of the table (an unknown value applies the blue one); false, with
    // nothing changed, when the sheet cannot be read.
    static bool setStyle(Style style);
    static bool setStyle(const QString &qssFile, QString &paletteColor, QString &textColor);
    static bool setStyle(const QString &qssFile, QString &textColor, QString &panelColor,
                         QString &borderColor, QString &normalColorStart,
                         QString &normalColorEnd, QString &darkColorStart,
                         QString &darkColorEnd, QString &highColor);
    static void getQssColor(const QString &qss, QString &textColor, QString &panelColor,
                            QString &borderColor, QString &normalColorStart,
                            QString &normalColorEnd, QString &darkColorStart,
                            QString &darkColorEnd, QString &highColor);
    // The sheet's text as the style routines read it (Latin-1, up to a zero byte);
    // false when it cannot be opened.
    static bool readQss(const QString &qssFile, QString &qss);

    // ---- application utilities ----
    static QString appName();
    static QString appPath();
    static QImage Bmp2Png(const QString &file);
    static int deskWidth();
    static int deskHeight();
    static void setFormInCenter(QWidget *frm);
    static void newDir(const QString &dirName);
    static void deleteDirectory(const QString &path);
    static bool fileIsExist(const QString &strFile);
    static bool folderIsExist(const QString &strFolder);
    // Copies a file; the copy keeps the source's rights and is readable and writable
    // by its owner. False when the copy failed (an existing target is not replaced).
    static bool copyFile(const QString &sourceFile, const QString &targetFile);
    static QString getFileName(const QString &filter, QString defaultPath = QString());
    static QStringList getFileNames(const QString &filter, QString defaultPath = QString());
    static QString getFolderName();
    static QString getFileNameWithExtension(const QString &strFilePath);
    static QStringList getFolderFileNames(const QStringList &filter);
    static QByteArray UnicodeStr(const QString &str);
    static void setCode();
    static void setTranslator(const QString &qmFile);
    static void sleep(int msec);

    static bool isIP(const QString &ip);
    static bool isMac(const QString &mac);
    static bool isTel(const QString &tel);
    static bool isEmail(const QString &email);

    static int strHexToDecimal(const QString &strHex);
    static int strDecimalToDecimal(const QString &strDecimal);
    static int strBinToDecimal(const QString &strBin);
    static QString strHexToStrBin(const QString &strHex);
    static QString decimalToStrBin1(int decimal);
    static QString decimalToStrBin2(int decimal);
    static QString decimalToStrHex(int decimal);
    static QByteArray intToByte(int i);
    static int byteToInt(const QByteArray &data);
    static QByteArray ushortToByte(ushort i);
    static int byteToUShort(const QByteArray &data);

    // XOR of every character's low byte with the key: the whole text, reversible.
    static QString getXorEncryptDecrypt(const QString &str, char key);
    static QByteArray getXorEncryptDecrypt(const QByteArray &data, char key);
    static quint8 getOrCode(const QByteArray &data);
    static quint8 getCheckCode(const QByteArray &data);

    static QString byteArrayToAsciiStr(const QByteArray &data);
    static QByteArray asciiStrToByteArray(const QString &str);
    // Pairs of hexadecimal digits, blanks skipped, an odd last digit dropped. Any other
    // character makes the text invalid: empty result and *ok false.
    static QByteArray hexStrToByteArray(const QString &str, bool *ok = nullptr);
    static char convertHexChar(char ch);
    static QString byteArrayToHexStr(const QByteArray &data);

    // The first non-loopback IPv4 address; "127.0.0.1" when there is none, empty when
    // not even that exists.
    static QString getLocalIP();
    static QString getNetIP(const QString &webCode);
    static QString urlToIP(const QString &url);
    static bool ipLive(const QString &ip, int port, int timeout = 1000);
    // Probes the address of the setting "webProbe" ("address" for port 80, or
    // "address:port") of the program's settings store; false when none is set.
    static bool isWebOk();
    static QString getHtml(const QString &url);

    // Sets the clock with the system's date command, program (needs the right to do so);
    // false when the values are no valid date and time, the command is refused (another
    // user could change it: settingsfile::runRefusal) or failed.
    static bool setSystemDateTime(const QString &year, const QString &month, const QString &day,
                                  const QString &hour, const QString &min, const QString &sec,
                                  const QString &program = QStringLiteral("/usr/bin/date"));
    // Starts the program at log-in: an XDG autostart entry named strName that runs
    // strPath; autoRun false removes the entry. False when it could not be written.
    static bool runWithSystem(const QString &strName, const QString &strPath, bool autoRun = true);
    static void writeInfo(const QString &info, const QString &filePath = "log");

signals:
    void changeStyle(const QString &qssFile);
    void closing();

public slots:
    void initControl();
    void initForm();
    void changeStyle();

private slots:
    void on_btnMenu_Min_clicked();
    void on_btnMenu_Max_clicked();
    void on_btnMenu_Close_clicked();

public slots:
    void setIcon(QUIWidget::Widget widget, QChar str, quint32 size = 9);
    void setIconMain(QChar str, quint32 size = 9);
    void setPixmap(QUIWidget::Widget widget, const QString &file, const QSize &size = QSize(16, 16));
    void setVisible(QUIWidget::Widget widget, bool visible = true);
    void setOnlyCloseBtn();
    void setTitleHeight(int height);
    void setBtnWidth(int width);
    void setTitle(const QString &title);
    void setAlignment(Qt::Alignment alignment);
    void setMinHide(bool minHide);
    void setMainWidget(QWidget *mainWidget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVBoxLayout *verticalLayout1 = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *verticalLayout2 = nullptr;
    QWidget *widgetTitle = nullptr;
    QHBoxLayout *horizontalLayout4 = nullptr;
    QLabel *labIco = nullptr;
    QLabel *labTitle = nullptr;
    QWidget *widgetMenu = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QToolButton *btnMenu = nullptr;
    QPushButton *btnMenu_Min = nullptr;
    QPushButton *btnMenu_Max = nullptr;
    QPushButton *btnMenu_Close = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *verticalLayout3 = nullptr;

    bool maximised = false;
    QRect normalGeometry;
    QString title;
    Qt::Alignment alignment;
    bool minHide = false;
    QWidget *mainWidget = nullptr;
};
