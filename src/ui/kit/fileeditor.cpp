#include "ui/kit/fileeditor.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTextEdit>

FileEditor::FileEditor(QWidget* parent) : QDialog(parent)
{
    setFixedSize(879, 600);
    textEdit = new QTextEdit(this);
    saveButton = new QPushButton(QStringLiteral("保存"), this);
    exitButton = new QPushButton(QStringLiteral("退出"), this);
    mainLayout = new QGridLayout(this);
    mainLayout->addWidget(textEdit, 0, 0, 24, 12);
    mainLayout->addWidget(saveButton, 25, 0, 1, 5);
    mainLayout->addWidget(exitButton, 25, 7, 1, 5);
    connect(exitButton, SIGNAL(pressed()), this, SLOT(close()));
    connect(saveButton, SIGNAL(pressed()), this, SLOT(onSaveFile()));
}

void FileEditor::showTextEditor(const QString& title, const QString& text)
{
    setWindowTitle(title);
    textEdit->setPlainText(text);
    exec();
}

void FileEditor::onSaveFile()
{
    emit saveFile(windowTitle(), textEdit->toPlainText());
}
