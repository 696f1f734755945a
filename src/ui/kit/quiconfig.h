#pragma once

#include <QChar>
#include <QString>

// Kit-wide constants: font, glyph codes of the icon font, colour defaults, and the
// "config.ini" routines (kept for callers that want them; the program does not use them).
// A config file another user could change or redirect is neither read nor written.
class QUIConfig
{
public:
    static QString FontName;
    static int FontSize;
    static QString ConfigFile;

    static QString TextColor;
    static QString PanelColor;
    static QString BorderColor;
    static QString NormalColorStart;
    static QString NormalColorEnd;
    static QString DarkColorStart;
    static QString DarkColorEnd;
    static QString HighColor;

    static QChar IconMain;
    static QChar IconMenu;
    static QChar IconMin;
    static QChar IconMax;
    static QChar IconNormal;
    static QChar IconClose;

    static void ReadConfig();
    static void WriteConfig();
    static void NewConfig();
    static bool CheckConfig();
};
