#pragma once
// The program's own look, for tests that measure in pixels: its font and its style
// sheet (the tests run with Qt's plain ones otherwise).
#include <QApplication>
#include <QFont>
#include <QString>
#include <gtest/gtest.h>

#include "ui/kit/kitresources.h"
#include "ui/kit/quiwidget.h"

struct ProgramLook {
    ProgramLook() : font(QApplication::font())
    {
        initKitResources();  // the font's Linux substitutes and the sheet's resources
        QApplication::setFont(QFont(QStringLiteral("Microsoft Yahei"), 9));
        QString qss;
        EXPECT_TRUE(QUIWidget::readQss(":/qss/silvery.css", qss));
        qApp->setStyleSheet(qss);
    }
    ~ProgramLook()
    {
        qApp->setStyleSheet(QString());
        QApplication::setFont(font);
    }
    QFont font;
};
