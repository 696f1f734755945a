#pragma once
// Fixed-size read-only text dialog.
#include <QDialog>

class QHBoxLayout;
class QTextBrowser;

class FileExplorer : public QDialog
{
    Q_OBJECT
public:
    explicit FileExplorer(QWidget* parent = nullptr);

    // Shows text under title, modally.
    void showTextBrowser(const QString& title, const QString& text);
    QTextBrowser* browser() const { return textBrowser; }

private:
    QTextBrowser* textBrowser;
    QHBoxLayout* mainLayout;
};
