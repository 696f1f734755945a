#include "ui/main/filereaderdlg.h"

#include <QFile>
#include <QHBoxLayout>
#include <QTextBrowser>

FileReaderDlg::FileReaderDlg(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser)
{
    m_browser->setOpenExternalLinks(true);
    auto* box = new QHBoxLayout(this);
    box->addWidget(m_browser);
}

int FileReaderDlg::showText(const QString& title, const QString& text)
{
    setWindowTitle(title);
    m_browser->append(text);
    return exec();
}

QString FileReaderDlg::resourceText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}
