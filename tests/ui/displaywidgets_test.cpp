// Display kit widgets: hover picture button, captioned picture, progress bar, splash and
// the two text dialogs.
#include "ui/kit/animationbutton.h"
#include "ui/kit/fileeditor.h"
#include "ui/kit/fileexplorer.h"
#include "ui/kit/imagelabel.h"
#include "ui/kit/lqstartwidget.h"
#include "ui/kit/myprogressbar.h"

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include "support/waitfor.h"

namespace {

QString redPicture(const QTemporaryDir& dir)
{
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(Qt::red);
    const QString path = dir.filePath("red.png");
    img.save(path);
    return path;
}

int redPixels(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y) == QColor(Qt::red);
    return n;
}

} // namespace

TEST(AnimationButtonTest, WithoutPicturePaintsNothing)
{
    AnimationButton b;
    b.resize(100, 100);
    b.setText("caption");
    QImage img(b.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_EQ(qAlpha(img.pixel(x, y)), 0) << x << "," << y;
}

TEST(AnimationButtonTest, HoverGrowsThePictureBackAndLeaveShrinksIt)
{
    QTemporaryDir dir;
    AnimationButton b;
    b.resize(100, 100);
    b.setImage(redPicture(dir));
    EXPECT_EQ(b.targetSize(), QSize(75, 75));
    EXPECT_GT(redPixels(b), 0);

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&b, &enter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.targetSize() == QSize(100, 100); }, testsupport::kEventLimitMs))
        << b.targetSize().width();

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.targetSize() == QSize(75, 75); }, testsupport::kEventLimitMs))
        << b.targetSize().width();
}

TEST(ImageLabelTest, ShowsPictureAndCaption)
{
    QTemporaryDir dir;
    ImageLabel l;
    EXPECT_FALSE(l.hasImage());
    l.setImage(redPicture(dir));
    l.setText("端口");
    EXPECT_TRUE(l.hasImage());
    EXPECT_EQ(l.text(), "端口");
    l.setImage(dir.filePath("missing.png"));
    EXPECT_FALSE(l.hasImage());
}

TEST(MyProgressBarTest, ValuesAreTruncatedAndHeldInRange)
{
    myProgressBar bar;
    bar.setTitle("下载");
    EXPECT_EQ(bar.title(), "下载");
    EXPECT_EQ(bar.value(), 0);
    const struct {
        double in;
        int shown;
    } cases[] = {{42.9, 42}, {0.0, 0}, {99.99, 99}, {100.0, 100}, {150.0, 100},
                 {-3.5, 0},  {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        bar.setValue(50);
        bar.setValue(c.in);
        EXPECT_EQ(bar.value(), c.shown) << c.in;
    }
}

TEST(LQStartWidgetTest, CountsDownAndCloses)
{
    LQStartWidget splash;
    QSignalSpy finished(&splash, &LQStartWidget::signalLoadFinish);
    bool wasLoading = false;
    QTimer::singleShot(100, &splash, [&] { wasLoading = splash.isLoading(); });
    splash.setStartShow(2); // returns once the splash has closed
    EXPECT_TRUE(wasLoading);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(splash.isLoading());
    EXPECT_EQ(splash.countText(), "0");
}

TEST(LQStartWidgetTest, NothingToCountFinishesAtOnce)
{
    for (int seconds : {0, -4}) {
        LQStartWidget splash;
        QSignalSpy finished(&splash, &LQStartWidget::signalLoadFinish);
        // Should the splash open anyway, this closes it so that the test ends.
        QTimer guard;
        guard.setSingleShot(true);
        bool opened = false;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            opened = splash.isVisible();
            splash.stopLoading();
        });
        guard.start(500);
        splash.setStartShow(seconds);
        EXPECT_FALSE(opened) << seconds;
        EXPECT_EQ(finished.count(), 1) << seconds;
        EXPECT_FALSE(splash.isLoading());
    }
}

TEST(LQStartWidgetTest, StopLoadingClosesEarlyAndTextsFollow)
{
    LQStartWidget splash;
    EXPECT_EQ(splash.loadText(), "程序加载中");
    splash.setLoadText("");
    EXPECT_EQ(splash.loadText(), "程序加载中");
    splash.setLoadText("正在读取设备");
    EXPECT_EQ(splash.loadText(), "正在读取设备");
    splash.setLoadTime(7);
    EXPECT_EQ(splash.countText(), "7");

    QSignalSpy finished(&splash, &LQStartWidget::signalLoadFinish);
    QTimer::singleShot(100, &splash, &LQStartWidget::stopLoading);
    splash.setStartShow(30);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(splash.isLoading());
    EXPECT_EQ(splash.countText(), "30");
}

TEST(FileEditorTest, SaveSendsTheTitleAsFileName)
{
    FileEditor editor;
    EXPECT_EQ(editor.size(), QSize(879, 600));
    QSignalSpy saved(&editor, &FileEditor::saveFile);
    QTimer::singleShot(50, &editor, [&] {
        editor.editor()->setPlainText("edited");
        for (QPushButton* b : editor.findChildren<QPushButton*>())
            if (b->text() == "保存")
                QTest::mousePress(b, Qt::LeftButton);
        for (QPushButton* b : editor.findChildren<QPushButton*>())
            if (b->text() == "退出")
                QTest::mousePress(b, Qt::LeftButton);
    });
    editor.showTextEditor("/tmp/a.ini", "original");
    EXPECT_FALSE(editor.isVisible());
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.first().at(0).toString(), "/tmp/a.ini");
    EXPECT_EQ(saved.first().at(1).toString(), "edited");
}

TEST(FileExplorerTest, ShowsTextReadOnly)
{
    FileExplorer viewer;
    EXPECT_EQ(viewer.size(), QSize(879, 600));
    QString seen;
    QTimer::singleShot(50, &viewer, [&] {
        seen = viewer.browser()->toPlainText();
        viewer.close();
    });
    viewer.showTextBrowser("log.txt", "<b>line</b>");
    EXPECT_EQ(viewer.windowTitle(), "log.txt");
    EXPECT_EQ(seen, "<b>line</b>");
    EXPECT_TRUE(viewer.browser()->isReadOnly());
}
