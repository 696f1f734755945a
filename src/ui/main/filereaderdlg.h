#pragma once
// A read-only rich-text browser in a dialog (the about box, the help page).

#include <QDialog>

class QTextBrowser;

class FileReaderDlg : public QDialog {
    Q_OBJECT
public:
    explicit FileReaderDlg(QWidget* parent = nullptr);

    // Sets the title, appends the text and runs the dialog modally.
    int showText(const QString& title, const QString& text);
    QTextBrowser* browser() const { return m_browser; }

    // A text file of the resources as UTF-8; empty when it is missing.
    static QString resourceText(const QString& path);

private:
    QTextBrowser* m_browser;
};
