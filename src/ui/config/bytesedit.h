#pragma once
// Text bounded in UTF-8 bytes, not characters, for fixed record buffers: a line edit
// validator and a plain-text editor that refuses input past the limit and shows how
// many bytes are used.

#include <QPlainTextEdit>
#include <QString>
#include <QValidator>

class QLabel;

// Whether text fits maxBytes bytes of UTF-8.
bool fitsUtf8(const QString& text, int maxBytes);

class Utf8BytesValidator : public QValidator {
    Q_OBJECT
public:
    Utf8BytesValidator(int maxBytes, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
    int maxBytes() const { return m_max; }

private:
    int m_max;
};

class BytesTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    BytesTextEdit(int maxBytes, QWidget* parent = nullptr);

    int maxBytes() const { return m_max; }
    // "已用 n/max 字节", kept current; the page places it.
    QLabel* countLabel() const { return m_label; }
    // Shows a record's text and remembers it as untouched.
    void setStoredText(const QString& text);
    bool untouched() const { return toPlainText() == m_stored; }

private:
    void onChanged();

    int m_max;
    QLabel* m_label;
    QString m_last;
    QString m_stored;
    bool m_reverting = false;
};
