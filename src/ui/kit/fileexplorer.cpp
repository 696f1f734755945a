#include "ui/kit/fileexplorer.h"

#include <QHBoxLayout>
#include <QTextBrowser>

FileExplorer::FileExplorer(QWidget* parent) : QDialog(parent)
{
    setFixedSize(879, 600);
    textBrowser = new QTextBrowser(this);
    textBrowser->setOpenExternalLinks(true);
    mainLayout = new QHBoxLayout(this);
    mainLayout->addWidget(textBrowser);
}

void FileExplorer::showTextBrowser(const QString& title, const QString& text)
{
    setWindowTitle(title);
    textBrowser->setPlainText(text);
    exec();
}
