#pragma once
// Fixed-size text editor dialog; saving hands the title and text to the owner.
#include <QDialog>

class QGridLayout;
class QPushButton;
class QTextEdit;

class FileEditor : public QDialog
{
    Q_OBJECT
public:
    explicit FileEditor(QWidget* parent = nullptr);

    // Shows text under title, modally.
    void showTextEditor(const QString& title, const QString& text);
    QTextEdit* editor() const { return textEdit; }

signals:
    void saveFile(QString fileName, QString text);

public slots:
    void onSaveFile();

private:
    QTextEdit* textEdit;
    QGridLayout* mainLayout;
    QPushButton* saveButton;
    QPushButton* exitButton;
};
