#include "ui/config/bytesedit.h"

#include <QLabel>
#include <QTextCursor>

bool fitsUtf8(const QString& text, int maxBytes)
{
    return text.toUtf8().size() <= maxBytes;
}

Utf8BytesValidator::Utf8BytesValidator(int maxBytes, QObject* parent)
    : QValidator(parent), m_max(maxBytes)
{
}

QValidator::State Utf8BytesValidator::validate(QString& input, int&) const
{
    return fitsUtf8(input, m_max) ? Acceptable : Invalid;
}

BytesTextEdit::BytesTextEdit(int maxBytes, QWidget* parent)
    : QPlainTextEdit(parent), m_max(maxBytes), m_label(new QLabel(parent))
{
    connect(this, &QPlainTextEdit::textChanged, this, &BytesTextEdit::onChanged);
    onChanged();
}

void BytesTextEdit::setStoredText(const QString& text)
{
    // A record's text is shown whole even past the limit; only typing is bounded.
    m_stored = text;
    m_last = text;
    m_reverting = true;
    setPlainText(text);
    m_reverting = false;
    m_label->setText(tr("已用 %1/%2 字节").arg(text.toUtf8().size()).arg(m_max));
}

void BytesTextEdit::onChanged()
{
    if (m_reverting)
        return;
    const QString now = toPlainText();
    if (!fitsUtf8(now, m_max)) {
        // Undo the edit that went past the limit and leave the cursor where it was.
        const int pos = qMin(textCursor().position(), m_last.size());
        m_reverting = true;
        setPlainText(m_last);
        QTextCursor c = textCursor();
        c.setPosition(qMin(pos, m_last.size()));
        setTextCursor(c);
        m_reverting = false;
    } else {
        m_last = now;
    }
    m_label->setText(tr("已用 %1/%2 字节").arg(m_last.toUtf8().size()).arg(m_max));
}
