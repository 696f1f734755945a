#include "ui/config/addressedit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>

#include "records/textutil.h"

AddressEdit::AddressEdit(const QString& field, Kind kind, QWidget* parent)
    : QLineEdit(parent), m_field(field), m_kind(kind)
{
    // Only characters an address can hold; the parse on leaving decides the rest.
    const QString chars = kind == IPv4 ? "[0-9. ]*" : "[0-9a-fA-F:\\- ]*";
    setValidator(new QRegularExpressionValidator(QRegularExpression(chars), this));
    setMaxLength(kind == IPv4 ? 32 : 40);
}

void AddressEdit::setAddress(const QString& text)
{
    // The record's text may be longer than anything typed; show it whole.
    setMaxLength(qMax(maxLength(), text.size()));
    setText(text);
    m_shownText = text;
    m_shown = true;
}

QSize AddressEdit::minimumSizeHint() const
{
    QSize size = QLineEdit::minimumSizeHint();
    // Twelve digits of the widest kind and the separators: "00:1B:44:11:3A:B7" or
    // "198.251.100.250".
    const QFontMetrics fm = fontMetrics();
    int digit = 0;
    for (QChar c : QString(m_kind == IPv4 ? "0123456789" : "0123456789ABCDEFabcdef"))
        digit = qMax(digit, fm.horizontalAdvance(c));
    const int text = 12 * digit + (m_kind == IPv4 ? 3 * fm.horizontalAdvance('.') : 5 * fm.horizontalAdvance(':'));
    const QMargins margins = textMargins();
    // The frame on both sides, the line edit's own 2-pixel margins and the cursor.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int width = text + 2 * frame + 4 + 1 + margins.left() + margins.right();
    size.setWidth(qMax(size.width(), width));
    return size;
}

bool AddressEdit::ipv4(uint32_t& hostOrder) const
{
    return m_kind == IPv4 && records::parseDottedStrict(text().toUtf8().constData(), hostOrder);
}

bool AddressEdit::mac(uint8_t out[6]) const
{
    return m_kind == Mac && records::parseMacStrict(text().toUtf8().constData(), out);
}

QString AddressEdit::normalized() const
{
    if (m_kind == IPv4) {
        uint32_t a = 0;
        return ipv4(a) ? QString::fromStdString(records::dottedText(a)) : QString();
    }
    uint8_t six[6];
    return mac(six) ? QString::fromStdString(records::macText(six)) : QString();
}

QString AddressEdit::invalidMessage() const
{
    if (m_kind == IPv4)
        return tr("%1 不是有效的IPv4地址: %2").arg(m_field, QString::fromUtf8(records::kDottedForm));
    return tr("%1 不是有效的MAC地址: 应为六组两位十六进制数, 以 : 或 - 分隔 (如 00:11:22:33:44:55)")
        .arg(m_field);
}

bool AddressEdit::checkField(QString& err, QWidget*& focus) const
{
    focus = const_cast<AddressEdit*>(this);
    if (untouched() || !normalized().isEmpty())
        return true;
    err = invalidMessage();
    return false;
}
