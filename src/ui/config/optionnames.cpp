#include "ui/config/optionnames.h"

#include <QStringList>

const QMap<int, QString> strOptTypes = {
    {0, "Pad"},
    {1, "Subnet Mask Value"},
    {2, "Time Offset"},
    {3, "Router Option"},
    {4, "Time Server"},
    {5, "Name Server"},
    {6, "Domain Name Server"},
    {8, "Cookie Server"},
    {9, "LPR Server"},
    {10, "Impress Server"},
    {11, "Resource Location Server"},
    {12, "Host Name"},
    {15, "Domain Name"},
    {50, "Request IP Address"},
    {51, "IP Address Release Time"},
    {52, "Option Overload"},
    {53, "DHCP Message Type"},
    {54, "Server Identifier"},
    {55, "Parameter Request List"},
    {56, "Message"},
    {57, "Maximum DHCP Message Size"},
    {61, "Client identifier"},
};

const QMap<int, QString> strPppoEOptTypes = {
    {0x0000, "End-Of-List"},
    {0x0101, "Service-Name"},
    {0x0102, "AC-Name"},
    {0x0103, "Host-Uniq"},
    {0x0104, "AC-Cookie"},
    {0x0105, "Vendor-Specific"},
    {0x0106, "Credits"},
    {0x0107, "Metrics"},
    {0x0108, "Sequence Number"},
    {0x0109, "Credit Scale Factor"},
    {0x0110, "Relay-Session-Id"},
    {0x0111, "HURL"},
    {0x0112, "MOTM"},
    {0x0120, "PPP-Max-Payload"},
    {0x0121, "IP Route Add"},
    {0x0201, "Service-Name-Error"},
    {0x0202, "AC-System-Error"},
    {0x0203, "Generic-Error"},
};

const QMap<unsigned short, QString> igmpTypes = {
    {0x11, "IGMP Membership Query"},
    {0x12, "IGMPv1 Report"},
    {0x16, "IGMPv2 Report"},
    {0x17, "IGMP Leave Group"},
    {0x22, "IGMPv3 Report"},
};

const QMap<int, QString> mapCode = {
    {0x00, QString::fromUtf8("PPP 会话")},
    {0x07, "PADO"},
    {0x09, "PADI"},
    {0x0a, "PADG"},
    {0x0b, "PADC"},
    {0x0c, "PADQ"},
    {0x19, "PADR"},
    {0x65, "PADS"},
    {0xa7, "PADT"},
    {0xd3, "PADM"},
    {0xd4, "PADN"},
};

QString codeText(int code, const QString& name, int digits)
{
    return QString("0x%1 (%2)").arg(code, digits, 16, QLatin1Char('0')).arg(name);
}

bool codeFromText(const QString& text, int& code)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    bool ok = false;
    const uint v = words.first().toUInt(&ok, 16);  // toUInt takes the "0x" prefix in base 16
    if (!ok || v > 0xFFFF)
        return false;
    code = int(v);
    return true;
}
