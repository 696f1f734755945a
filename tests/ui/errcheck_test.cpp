// Operation scopes, the message pump and the page base, seen through a recording
// Qt message handler.
#include "ui/main/devcapturedlg.h"
#include "ui/main/errcheck.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ui/kit/kitresources.h"
#include "utils/errcode.h"

namespace {

struct Seen {
    QtMsgType type;
    QString category;
    QString text;
    QString file;
};

std::vector<Seen>* g_seen = nullptr;

void record(QtMsgType type, const QMessageLogContext& ctx, const QString& text)
{
    if (g_seen)
        g_seen->push_back({type, QString::fromUtf8(ctx.category), text, QString::fromUtf8(ctx.file)});
}

class ScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = &seen;
        previous = qInstallMessageHandler(record);
        ErrCode::initErr();
        ErrCode::ErrMsg drop;
        while (ErrCode::dequeMsg(drop)) {
        }
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        g_seen = nullptr;
    }
    std::vector<Seen> seen;
    QtMessageHandler previous = nullptr;
};

TEST_F(ScopeTest, ScopeWithoutEngineStatementOnlyAnnouncesItsName)
{
    { ErrCheck scope(QStringLiteral("更新设备")); }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, QtInfoMsg);
    EXPECT_EQ(seen[0].category, "system");
    EXPECT_EQ(seen[0].text, QStringLiteral("更新设备"));
    EXPECT_TRUE(seen[0].file.endsWith("errcheck.cpp")) << seen[0].file.toStdString();
}

TEST_F(ScopeTest, EngineStatementsInsideAreReportedByLevel)
{
    struct Case {
        unsigned short code;
        bool reported;
        QtMsgType type;
    };
    const Case cases[] = {{1, true, QtInfoMsg}, {2, false, QtDebugMsg},
                          {3, true, QtWarningMsg}, {4, true, QtCriticalMsg}};
    for (const Case& c : cases) {
        seen.clear();
        {
            ErrCheck scope(QStringLiteral("启动仿真器"));
            ErrCode::setErr(c.code, "DhcpPktLayer", "端口%s%n%x不可用");
        }
        ASSERT_EQ(seen.size(), c.reported ? 2u : 1u) << c.code;
        if (c.reported) {
            EXPECT_EQ(seen[1].type, c.type);
            EXPECT_EQ(seen[1].category, "DhcpPktLayer");
            EXPECT_EQ(seen[1].text, QStringLiteral("端口%s%n%x不可用"));  // never a format
        }
    }
}

TEST_F(ScopeTest, NestedScopesReportTheInnerErrorTwice)
{
    {
        ErrCheck outer(QStringLiteral("界面启动"));
        {
            ErrCheck inner(QStringLiteral("更新设备"));
            ErrCode::setErr(4, "ProtocolHandler", "no port");
        }
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].type, QtCriticalMsg);
    EXPECT_EQ(seen[3].type, QtCriticalMsg);
    EXPECT_EQ(seen[3].text, "no port");
}

TEST_F(ScopeTest, LongModuleNameIsKeptWhole)
{
    const std::string module(100, 'm');
    { ErrCheck scope(QStringLiteral("x")); ErrCode::setErr(3, module, "w"); }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].category.size(), 100);
}

TEST_F(ScopeTest, PumpDrainsOneMessageATickInOrderAndDropsDebug)
{
    ErrCheckEvent pump;
    EXPECT_TRUE(pump.isActive());
    EXPECT_EQ(pump.interval(), 1000);
    ErrCode::setErr(ErrCode::kToUi | 1, "ArpPktLayer", "one");
    ErrCode::setErr(ErrCode::kToUi | 2, "ArpPktLayer", "debug");
    ErrCode::setErr(ErrCode::kToUi | 3, "ArpPktLayer", "two");
    ErrCode::setErr(ErrCode::kToUi | 4, "ArpPktLayer", "three");
    std::vector<QString> texts;
    for (int i = 0; i < 5; ++i) {
        const size_t before = seen.size();
        pump.tick();
        EXPECT_LE(seen.size(), before + 1);
        if (seen.size() > before)
            texts.push_back(seen.back().text);
    }
    EXPECT_EQ(texts, (std::vector<QString>{"one", "two", "three"}));
    EXPECT_EQ(ErrCode::queuedCount(), 0u);
}

// Information the engine marks to be kept goes to whoever keeps it (the window's log),
// in its turn; with nobody to keep it, it is logged as any information. A kept
// warning is a row of the log anyway.
TEST_F(ScopeTest, PumpHandsKeptInformationToItsKeeper)
{
    ErrCheckEvent pump;
    pump.stop();
    ErrCode::setErr(ErrCode::kToUi | ErrCode::kKeep | 1, "DevManager", "端口zte0(zte0)已恢复");
    pump.tick();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, QtInfoMsg);
    EXPECT_EQ(seen[0].category, "DevManager");

    QSignalSpy kept(&pump, &ErrCheckEvent::kept);
    ErrCode::setErr(ErrCode::kToUi | 1, "DevManager", "passing");
    ErrCode::setErr(ErrCode::kToUi | ErrCode::kKeep | 1, "DevManager", "端口zte0(zte0)已恢复");
    ErrCode::setErr(ErrCode::kToUi | ErrCode::kKeep | 3, "DevManager", "端口zte0(zte0)已断开: 网卡zte0已不存在");
    for (int i = 0; i < 3; ++i) pump.tick();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0][0].toString(), "DevManager");
    EXPECT_EQ(kept[0][1].toString(), QStringLiteral("端口zte0(zte0)已恢复"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].text, "passing");
    EXPECT_EQ(seen[1].type, QtInfoMsg);
    EXPECT_EQ(seen[2].type, QtWarningMsg);
}

TEST(DevCaptureDlg, BaseShowsNoTreeAndKeepsItsTitle)
{
    initKitResources();
    DevCaptureDlg page(QStringLiteral("主机配置"));
    EXPECT_EQ(page.hmiName(), QStringLiteral("主机配置"));
    QSignalSpy trees(&page, &DevCaptureDlg::showTree);
    page.showUser();
    ASSERT_EQ(trees.size(), 1);
    EXPECT_EQ(trees[0][0].value<QAbstractItemModel*>(), nullptr);

    page.showLogo();
    auto* logo = page.findChild<QLabel*>(QStringLiteral("pageLogo"));
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(logo->pixmap(), nullptr);
    EXPECT_FALSE(logo->pixmap()->isNull());
    page.showLogo();  // again: one logo, one layout
    EXPECT_EQ(page.findChildren<QLabel*>().size(), 1);
}

}  // namespace
