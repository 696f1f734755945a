// The frameless window shell: title bar buttons, maximise and restore, dragging, body.
#include "ui/kit/iconhelper.h"
#include "ui/kit/kitresources.h"
#include "ui/kit/quiconfig.h"
#include "ui/kit/quiinputbox.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/quiwidget.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Set while a click must not end the process: a process exit then fails the test loudly
// instead of looking like a pass with status 0.
bool g_exitForbidden = false;
void failOnExit()
{
    if (g_exitForbidden) {
        fprintf(stderr, "the process was ended while that was forbidden\n");
        _exit(3);
    }
}

void sendMouse(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    QMouseEvent e(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override { initKitResources(); }
};

TEST_F(ShellTest, CloseButtonClosesTheWindowNotTheProcess)
{
    static bool registered = false;
    if (!registered)
        registered = std::atexit(failOnExit) == 0;
    QUIWidget shell;
    shell.show();
    QSignalSpy closing(&shell, SIGNAL(closing()));
    g_exitForbidden = true;
    QTest::mouseClick(shell.getBtnMenuMClose(), Qt::LeftButton);
    QApplication::processEvents();
    g_exitForbidden = false;
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(shell.isVisible());
}

TEST_F(ShellTest, BuildsItsTitleBar)
{
    QUIWidget shell;
    EXPECT_EQ(shell.objectName(), "QUIWidget");
    EXPECT_EQ(shell.property("form").toBool(), true);
    EXPECT_EQ(shell.getWidgetTitle()->property("form").toString(), "title");
    EXPECT_EQ(shell.getLabIco()->text(), QString(QUIConfig::IconMain));
    EXPECT_EQ(shell.getBtnMenuMin()->text(), QString(QUIConfig::IconMin));
    EXPECT_EQ(shell.getBtnMenuMax()->text(), QString(QUIConfig::IconNormal));
    EXPECT_EQ(shell.getBtnMenuMClose()->text(), QString(QUIConfig::IconClose));
    EXPECT_TRUE(shell.getBtnMenu()->isHidden());
    EXPECT_EQ(shell.getTitle(), "QUI Demo");
    EXPECT_TRUE(shell.getLabTitle()->text().isEmpty());
    EXPECT_EQ(shell.sizeHint(), QSize(600, 450));
    EXPECT_EQ(shell.minimumSizeHint(), QSize(200, 150));
}

TEST_F(ShellTest, TitleAndAlignmentChangeOnlyWhenDifferent)
{
    QUIWidget shell;
    shell.setTitle("QUI Demo");  // the stored title: nothing happens
    EXPECT_TRUE(shell.getLabTitle()->text().isEmpty());
    shell.setTitle("Ports");
    EXPECT_EQ(shell.getLabTitle()->text(), "Ports");
    EXPECT_EQ(shell.windowTitle(), "Ports");
    shell.setAlignment(Qt::AlignCenter);
    EXPECT_EQ(shell.getLabTitle()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(shell.getAlignment(), Qt::AlignCenter);
}

TEST_F(ShellTest, DoubleClickMaximisesAndRestores)
{
    QUIWidget shell;
    shell.setGeometry(50, 60, 400, 300);
    shell.show();
    const QRect before = shell.geometry();
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget *title = shell.getWidgetTitle();

    sendMouse(title, QEvent::MouseButtonDblClick, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(shell.isMaximised());
    EXPECT_EQ(shell.geometry(), desk);
    EXPECT_EQ(shell.getBtnMenuMax()->text(), QString(QUIConfig::IconMax));

    // No drag while maximised.
    sendMouse(title, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(title, QEvent::MouseMove, QPoint(150, 40), Qt::NoButton, Qt::LeftButton);
    sendMouse(title, QEvent::MouseButtonRelease, QPoint(150, 40), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(shell.geometry(), desk);

    sendMouse(title, QEvent::MouseButtonDblClick, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(shell.isMaximised());
    EXPECT_EQ(shell.geometry(), before);
    EXPECT_EQ(shell.getBtnMenuMax()->text(), QString(QUIConfig::IconNormal));

    // Without a maximise button a double click does nothing.
    shell.setOnlyCloseBtn();
    sendMouse(title, QEvent::MouseButtonDblClick, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(shell.isMaximised());
}

TEST_F(ShellTest, DragMovesTheWindowWithTheLeftButtonOnly)
{
    QUIWidget shell;
    shell.setGeometry(50, 60, 400, 300);
    shell.show();
    const QPoint start = shell.pos();
    QWidget *title = shell.getWidgetTitle();

    sendMouse(title, QEvent::MouseButtonPress, QPoint(100, 10), Qt::RightButton, Qt::RightButton);
    sendMouse(title, QEvent::MouseMove, QPoint(130, 30), Qt::NoButton, Qt::RightButton);
    sendMouse(title, QEvent::MouseButtonRelease, QPoint(130, 30), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(shell.pos(), start);

    sendMouse(title, QEvent::MouseButtonPress, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(title, QEvent::MouseMove, QPoint(130, 30), Qt::NoButton, Qt::LeftButton);
    sendMouse(title, QEvent::MouseButtonRelease, QPoint(130, 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(shell.pos(), start + QPoint(30, 20));
}

TEST_F(ShellTest, MinimiseHidesWhenAsked)
{
    QUIWidget shell;
    shell.show();
    shell.setMinHide(true);
    QTest::mouseClick(shell.getBtnMenuMin(), Qt::LeftButton);
    EXPECT_TRUE(shell.isHidden());
}

TEST_F(ShellTest, OnlyTheFirstMainWidgetIsTaken)
{
    QUIWidget shell;
    auto *first = new QLabel("first");
    first->resize(320, 200);
    QLabel second("second");
    shell.setMainWidget(first);
    shell.setMainWidget(&second);
    EXPECT_EQ(shell.getMainWidget(), first);
    EXPECT_EQ(first->parentWidget()->objectName(), "widget");
    EXPECT_EQ(second.parentWidget(), nullptr);
    EXPECT_EQ(shell.minimumWidth(), 320);
    EXPECT_EQ(shell.minimumHeight(), 200 + shell.getWidgetTitle()->height());
}

TEST_F(ShellTest, WindowGlyphReachesTheSharedBoxes)
{
    QUIWidget shell;
    shell.setIconMain(QChar(0xF0E8), 12);
    EXPECT_EQ(QUIConfig::IconMain, QChar(0xF0E8));
    EXPECT_EQ(shell.getLabIco()->text(), QString(QChar(0xF0E8)));
    EXPECT_EQ(QUIMessageBox::Instance()->iconLabel()->text(), QString(QChar(0xF0E8)));
    EXPECT_EQ(QUIInputBox::Instance()->iconLabel()->text(), QString(QChar(0xF0E8)));
    EXPECT_EQ(QUIMessageBox::Instance()->iconLabel()->font().pointSize(), 12);

    shell.setIcon(QUIWidget::Widget_Close, QChar(0xF057), 10);
    EXPECT_EQ(shell.getBtnMenuMClose()->text(), QString(QChar(0xF057)));
    shell.setIconMain(QChar(0xF072), 11);  // back to the default for the other tests
    shell.setIcon(QUIWidget::Widget_Close, QChar(0xF00D), 9);

    shell.setVisible(QUIWidget::Widget_Menu, true);
    EXPECT_FALSE(shell.getBtnMenu()->isHidden());
    shell.setBtnWidth(40);
    EXPECT_EQ(shell.getBtnMenuMax()->width(), 40);
    shell.setTitleHeight(36);
    EXPECT_EQ(shell.getWidgetTitle()->height(), 36);
}

}  // namespace
