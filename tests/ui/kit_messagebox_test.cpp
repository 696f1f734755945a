// Message boxes and the input box: results of every way out, the countdown, the shared box.
#include "ui/kit/kitresources.h"
#include "ui/kit/quiinputbox.h"
#include "ui/kit/quimessagebox.h"
#include "ui/kit/quiwidget.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include "support/waitfor.h"

namespace {

// Runs `act` on the modal dialog as soon as exec() shows it.
void onModal(std::function<void(QDialog *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

void stopTimers(QObject *box)
{
    for (QTimer *t : box->findChildren<QTimer *>())
        t->stop();
}

class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { initKitResources(); }
    void TearDown() override { QUIMessageBox::Instance()->hide(); }
};

struct QuestionCase {
    const char *how;
    std::function<void(QUIMessageBox *)> act;
    int expected;
};

TEST_F(MessageBoxTest, QuestionBoxAnswersByTheWayItWasLeft)
{
    const QuestionCase cases[] = {
        {"OK", [](QUIMessageBox *b) { QTest::mouseClick(b->okButton(), Qt::LeftButton); }, 0x4000},
        {"Cancel", [](QUIMessageBox *b) { QTest::mouseClick(b->cancelButton(), Qt::LeftButton); }, 0x10000},
        {"close button", [](QUIMessageBox *b) { QTest::mouseClick(b->closeButton(), Qt::LeftButton); }, 0x10000},
        {"Escape", [](QUIMessageBox *b) { QTest::keyClick(b, Qt::Key_Escape); }, 0},
    };
    for (const auto &c : cases) {
        bool sawQuestion = false;
        onModal([&](QDialog *d) {
            auto *box = qobject_cast<QUIMessageBox *>(d);
            ASSERT_NE(box, nullptr);
            sawQuestion = box->titleLabel()->text() == QString::fromUtf8("询问") &&
                          box->infoLabel()->text() == "Delete it?" &&
                          !box->okButton()->isHidden() && !box->cancelButton()->isHidden();
            c.act(box);
        });
        EXPECT_EQ(QUIWidget::showMessageBoxQuestion("Delete it?"), c.expected) << c.how;
        EXPECT_TRUE(sawQuestion) << c.how;
    }
}

TEST_F(MessageBoxTest, QuestionBoxShowsCancelEvenAfterAnInformationBox)
{
    QUIWidget::showMessageBoxInfo("first", 0);
    ASSERT_TRUE(QUIMessageBox::Instance()->cancelButton()->isHidden());
    bool cancelShown = false;
    onModal([&](QDialog *d) {
        auto *box = qobject_cast<QUIMessageBox *>(d);
        cancelShown = box->cancelButton()->isVisible();
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(QUIWidget::showMessageBoxQuestion("sure?"), 0x4000);
    EXPECT_TRUE(cancelShown);
}

TEST_F(MessageBoxTest, InformationAndErrorShareOneWindowAndReplaceItsContent)
{
    QUIWidget::showMessageBoxInfo("saved", 0);
    QUIMessageBox *box = QUIMessageBox::Instance();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->titleLabel()->text(), QString::fromUtf8("提示"));
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("提示"));
    EXPECT_EQ(box->infoLabel()->text(), "saved");
    EXPECT_TRUE(box->cancelButton()->isHidden());
    EXPECT_TRUE(box->timeLabel()->text().isEmpty());
    EXPECT_TRUE(box->pictureLabel()->styleSheet().contains(":/image/msg_info.png"));

    QUIWidget::showMessageBoxError("failed", 3);
    EXPECT_EQ(QUIMessageBox::Instance(), box);
    EXPECT_EQ(box->titleLabel()->text(), QString::fromUtf8("错误"));
    EXPECT_EQ(box->infoLabel()->text(), "failed");
    EXPECT_TRUE(box->pictureLabel()->styleSheet().contains(":/image/msg_error.png"));
    EXPECT_EQ(box->timeLabel()->text(), QString::fromUtf8("关闭倒计时 3 s"));
    int shown = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QUIMessageBox *>(w) && w->isVisible())
            ++shown;
    EXPECT_EQ(shown, 1);
}

TEST_F(MessageBoxTest, CountdownCountsDownThenClosesKeepingTheLastNumber)
{
    QUIMessageBox *box = QUIMessageBox::Instance();
    stopTimers(box);  // the test drives the ticks itself
    QUIWidget::showMessageBoxInfo("bye", 3);
    const QString prefix = QString::fromUtf8("关闭倒计时 ");
    EXPECT_EQ(box->timeLabel()->text(), prefix + "3 s");
    box->checkSec();
    EXPECT_EQ(box->timeLabel()->text(), prefix + "2 s");
    box->checkSec();
    EXPECT_EQ(box->timeLabel()->text(), prefix + "1 s");
    EXPECT_TRUE(box->isVisible());
    box->checkSec();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->timeLabel()->text(), prefix + "1 s");
    EXPECT_EQ(box->closeSeconds(), 0);

    // A new message restarts from its own count; 0 means no countdown at all.
    QUIWidget::showMessageBoxInfo("stay", 0);
    EXPECT_TRUE(box->timeLabel()->text().isEmpty());
    for (int i = 0; i < 5; ++i)
        box->checkSec();
    EXPECT_TRUE(box->isVisible());
    box->findChild<QTimer *>()->start();
}

TEST_F(MessageBoxTest, OneSecondCountdownClosesOnTheNextTimerTick)
{
    QUIWidget::showMessageBoxInfo("quick", 1);
    QUIMessageBox *box = QUIMessageBox::Instance();
    EXPECT_EQ(box->timeLabel()->text(), QString::fromUtf8("关闭倒计时 1 s"));
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isVisible(); }, testsupport::kEventLimitMs));
}

TEST_F(MessageBoxTest, OkHidesTheSharedBoxWhichReopensWhereItWasDragged)
{
    QUIWidget::showMessageBoxInfo("drag me", 0);
    QUIMessageBox *box = QUIMessageBox::Instance();
    box->move(100, 100);
    const QPoint start = box->pos();

    // Drag by 40 x 25 with the left button held.
    const QPoint grab(50, 10);
    QMouseEvent press(QEvent::MouseButtonPress, grab, box->mapToGlobal(grab), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    QMouseEvent move(QEvent::MouseMove, grab + QPoint(40, 25), box->mapToGlobal(grab) + QPoint(40, 25),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grab, box->mapToGlobal(grab) + QPoint(40, 25),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &release);
    EXPECT_EQ(box->pos(), start + QPoint(40, 25));

    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
    QUIWidget::showMessageBoxInfo("again", 0);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->pos(), start + QPoint(40, 25));
}

// ---------------------------------------------------------------- input box

struct InputCase {
    const char *how;
    int type;
    QString defaults;
    std::function<void(QUIInputBox *)> act;
    bool ok;
    QString value;
};

TEST(InputBoxTest, OkOnlyWhenTheOperatorPressedOk)
{
    initKitResources();
    const InputCase cases[] = {
        {"typed then OK", 0, "hint",
         [](QUIInputBox *b) {
             QTest::keyClicks(b->lineEdit(), "abc");
             QTest::mouseClick(b->okButton(), Qt::LeftButton);
         },
         true, "abc"},
        {"typed then Cancel", 0, "hint",
         [](QUIInputBox *b) {
             QTest::keyClicks(b->lineEdit(), "abc");
             QTest::mouseClick(b->cancelButton(), Qt::LeftButton);
         },
         false, ""},
        {"typed then close button", 0, "hint",
         [](QUIInputBox *b) {
             QTest::keyClicks(b->lineEdit(), "abc");
             QTest::mouseClick(b->closeButton(), Qt::LeftButton);
         },
         false, ""},
        {"Escape", 0, "hint", [](QUIInputBox *b) { QTest::keyClick(b, Qt::Key_Escape); }, false, ""},
        {"empty then OK", 0, "hint",
         [](QUIInputBox *b) { QTest::mouseClick(b->okButton(), Qt::LeftButton); }, true, ""},
        {"second item chosen", 1, "red|green||blue",
         [](QUIInputBox *b) {
             b->comboBox()->setCurrentIndex(1);
             QTest::mouseClick(b->okButton(), Qt::LeftButton);
         },
         true, "green"},
    };
    for (const auto &c : cases) {
        onModal([&](QDialog *d) { c.act(qobject_cast<QUIInputBox *>(d)); });
        bool ok = !c.ok;
        const QString value = QUIWidget::showInputBox(ok, "Name", c.type, 0, c.defaults, false);
        EXPECT_EQ(ok, c.ok) << c.how;
        EXPECT_EQ(value, c.value) << c.how;
    }
}

TEST(InputBoxTest, CountdownCloseIsNotOk)
{
    initKitResources();
    bool ok = true;
    const QString value = QUIWidget::showInputBox(ok, "Name", 0, 1, "hint", false);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(value.isEmpty());
}

TEST(InputBoxTest, ParametersChooseTheField)
{
    initKitResources();
    QUIInputBox combo;
    combo.setParameter("Pick", 1, 0, "a|b||d", false);
    ASSERT_EQ(combo.comboBox()->count(), 4);
    EXPECT_EQ(combo.comboBox()->itemText(2), "");
    EXPECT_EQ(combo.comboBox()->itemText(3), "d");
    EXPECT_TRUE(combo.lineEdit()->isHidden());
    EXPECT_FALSE(combo.comboBox()->isHidden());
    EXPECT_EQ(combo.infoLabel()->text(), "Pick");

    QUIInputBox secret;
    secret.setParameter("Password", 0, 0, "at least 8", true);
    EXPECT_EQ(secret.lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(secret.lineEdit()->placeholderText(), "at least 8");
    EXPECT_TRUE(secret.comboBox()->isHidden());
    EXPECT_EQ(secret.titleLabel()->text(), QString::fromUtf8("输入框"));
    EXPECT_EQ(secret.size(), QSize(280, 150));

    QUIInputBox timed;
    stopTimers(&timed);
    timed.setParameter("Soon", 0, 2, "", false);
    EXPECT_EQ(timed.timeLabel()->text(), QString::fromUtf8("关闭倒计时 2 s"));
}

}  // namespace
