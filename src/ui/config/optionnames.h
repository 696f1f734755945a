#pragma once
// Names of the codes the option, tag, IGMP and PPPoE editors offer, by code.

#include <QMap>
#include <QString>

// DHCP option numbers.
extern const QMap<int, QString> strOptTypes;
// PPPoE discovery tag types.
extern const QMap<int, QString> strPppoEOptTypes;
// IGMP message types.
extern const QMap<unsigned short, QString> igmpTypes;
// PPPoE codes.
extern const QMap<int, QString> mapCode;

// "0x%1 (%2)": the code in `digits` lower-case hexadecimal digits, then its name.
QString codeText(int code, const QString& name, int digits);
// The code of such a text: its first blank-separated word in base 16 ("0x" allowed).
// False when there is no such word or it is no number up to 0xFFFF.
bool codeFromText(const QString& text, int& code);
