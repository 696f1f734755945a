#include "ui/kit/iplineedit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QRegExp>
#include <QRegExpValidator>

namespace {

const char* const kQuad = "\\b(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}"
                          "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\b";

} // namespace

IPLineEdit::IPLineEdit(QWidget* parent) : QLineEdit(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(3, 3, 3, 3);
    const QRegExp octetRx("(2[0-5]{2}|2[0-4][0-9]|1?[0-9]{1,2})");
    for (QLineEdit*& field : octets) {
        field = new QLineEdit(this);
        field->setFrame(false);
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->installEventFilter(this);
        field->setValidator(new QRegExpValidator(octetRx, field));
        field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        layout->addWidget(field);
    }
    setReadOnly(true);
}

QString IPLineEdit::text() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(octets[0]->text(), octets[1]->text(), octets[2]->text(), octets[3]->text());
}

QString IPLineEdit::getIpAddress() const
{
    return text();
}

bool IPLineEdit::isTextValid(const QString& text)
{
    return QRegExp(QString::fromLatin1(kQuad)).exactMatch(text);
}

void IPLineEdit::setText(const QString& text)
{
    if (!isTextValid(text)) {
        QMessageBox::warning(this, tr("提示"), tr("IP地址无效: %1").arg(text), QMessageBox::Ok);
        return;
    }
    const QStringList parts = text.split('.', Qt::SkipEmptyParts);
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        octets[i]->setText(parts[i]);
}

int IPLineEdit::getIndex(QLineEdit* edit) const
{
    for (int i = 0; i < 4; ++i)
        if (octets[i] == edit)
            return i;
    return -1;
}

QLineEdit* IPLineEdit::octet(int index) const
{
    return index >= 0 && index < 4 ? octets[index] : nullptr;
}

void IPLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        x += octets[i]->width() + (i == 0 ? 4 : 11);
        painter.drawEllipse(x, height() / 2, 2, 2);
    }
}

bool IPLineEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QLineEdit::eventFilter(watched, event);
    auto* field = qobject_cast<QLineEdit*>(watched);
    const int i = getIndex(field);
    if (i < 0)
        return QLineEdit::eventFilter(watched, event);

    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = field->text();
    const int cursor = field->cursorPosition();
    switch (key->key()) {
    case Qt::Key_Backspace:
        if ((text.isEmpty() || cursor == 0) && i >= 1) {
            octets[i - 1]->setFocus();
            octets[i - 1]->setCursorPosition(octets[i - 1]->text().size());
        }
        break;
    case Qt::Key_Left:
        if (cursor == 0 && i >= 1) {
            octets[i - 1]->setFocus();
            octets[i - 1]->setCursorPosition(octets[i - 1]->text().size());
        }
        break;
    case Qt::Key_Right:
        if (cursor == text.size() && i <= 2) {
            octets[i + 1]->setFocus();
            octets[i + 1]->setCursorPosition(0);
        }
        break;
    default:
        if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9 && !field->hasSelectedText()) {
            const int value = text.toInt();
            if (text.size() == 3 || (text.size() < 3 && value * 10 > 255)) {
                if (i <= 2) {
                    // The field is full: the digit starts the next octet instead of
                    // being dropped.
                    QLineEdit* next = octets[i + 1];
                    next->setFocus();
                    next->selectAll();
                    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
                    QCoreApplication::sendEvent(next, &copy);
                    return true;
                }
            } else if (text.size() == 2 && value != 0 && value * 10 < 255
                       && key->key() == Qt::Key_0) {
                QString filled = text;
                filled.insert(cursor, QLatin1Char('0'));
                field->setText(filled);
            }
        }
        break;
    }
    return QLineEdit::eventFilter(watched, event);
}
