// What start-up makes before the window (registrations, names, style), and the
// password prompt that sudo runs.
#include "ui/main/startup.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMetaType>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/packetlayer.h"
#include "engine/projectset.h"
#include "protocols/protonumbers.h"
#include "records/datasetlayer.h"
#include "records/protoset.h"
#include "ui/kit/quiwidget.h"
#include "ui/main/mainwindow.h"

namespace {

TEST(Startup, RegistrationsNamesAndStyleBeforeTheWindow)
{
    initApplication(*qApp);
    EXPECT_EQ(QApplication::applicationDisplayName(), "DravikZorta v1.0.0.10");
    EXPECT_EQ(QApplication::applicationVersion(), "1.0.0.10");
    EXPECT_EQ(QApplication::font().family(), "Microsoft Yahei");
    EXPECT_EQ(QApplication::font().pointSize(), 9);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    QString qss;
    ASSERT_TRUE(QUIWidget::readQss(":/qss/silvery.css", qss));
    EXPECT_EQ(qApp->styleSheet(), qss);
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor(qss.mid(20, 7)));

    for (unsigned short proto : {7, 8, 10, 11, 12, 13})
        EXPECT_NE(tProtoSet(proto).allocLayer(), nullptr) << proto;
    for (const char* name : {"tICMPSet", "tUdpSet", "tDHCPSet", "tARPSet", "tPPPoESet", "tIGMPSet", "tProjectSet"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;

    ProjectSet project;
    project.setProto(tProtoSet(PROTO_DHCPV4));
    ASSERT_TRUE(project.getLayer());
    for (unsigned short layer : {PROTO_ETHERNET, PROTO_IPV4, PROTO_UDP, PROTO_DHCPV4})
        EXPECT_NE(project.getLayer(layer), nullptr) << layer;
    qApp->setStyleSheet(QString());
}

// Settings in a folder another user owns (a home kept by "sudo -E"), with a link to a
// root file planted at their name, are not used: nothing is written through the link and
// the settings live in the user's own home instead.
TEST(Startup, SettingsAnotherUserCouldRedirectMoveToTheOwnHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (folders of another user)";
    QTemporaryDir theirs, own, victims;
    ASSERT_TRUE(theirs.isValid() && own.isValid() && victims.isValid());
    const QString victim = victims.path() + "/shadow";
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("root only\n");
    }
    ASSERT_TRUE(QDir().mkpath(theirs.path() + "/config/layout"));
    for (const QString& p : {theirs.path(), theirs.path() + "/config", theirs.path() + "/config/layout"})
        ASSERT_EQ(::chown(p.toUtf8().constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::link(victim, theirs.path() + "/config/layout/dravik-zorta.conf"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, theirs.path() + "/config");

    EXPECT_TRUE(useOwnSettings(own.path()));
    MainWindow::setSetValue("wireshark", "/usr/bin");
    EXPECT_EQ(MainWindow::getSetValue("wireshark").toString(), "/usr/bin");
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "root only\n");
    EXPECT_TRUE(QFile::exists(own.path() + "/.config/layout/dravik-zorta.conf"));
    // Settings of our own stay where they are.
    EXPECT_FALSE(useOwnSettings(theirs.path()));
    EXPECT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope, "layout", "dravik-zorta").fileName(),
              own.path() + "/.config/layout/dravik-zorta.conf");
}

// Runs the prompt with `operate` acting on the dialog; returns (exit code, bytes written).
std::pair<int, std::string> prompt(std::function<void(QInputDialog*)> operate)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::FILE* out = ::fdopen(fds[1], "w");
    QString title, label;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        title = dlg->windowTitle();
        label = dlg->labelText();
        EXPECT_EQ(dlg->textEchoMode(), QLineEdit::Password);
        operate(dlg);
    });
    const int code = login_root(out);
    std::fclose(out);
    std::string written;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) written.append(buf, size_t(n));
    ::close(fds[0]);
    EXPECT_EQ(title, "请输入root用户密码");
    EXPECT_EQ(label, "输入密码");
    return {code, written};
}

// ASCII is typed key by key; other characters arrive as input-method text.
void typeInto(QInputDialog* dlg, const QString& text)
{
    auto* edit = dlg->findChild<QLineEdit*>();
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            edit->insert(QString(c));
    }
}

void press(QInputDialog* dlg, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(dlg->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

TEST(PasswordPrompt, OnlyOkWithATextWritesTheTextAndALineEnd)
{
    const struct {
        const char* name;
        std::function<void(QInputDialog*)> operate;
        int code;
        std::string written;
    } table[] = {
        {"ok", [](QInputDialog* d) { typeInto(d, "abc"); press(d, QDialogButtonBox::Ok); }, 0, "abc\n"},
        {"return", [](QInputDialog* d) { typeInto(d, "pä ss"); QTest::keyClick(d->findChild<QLineEdit*>(), Qt::Key_Return); }, 0, "pä ss\n"},
        {"cancel after typing", [](QInputDialog* d) { typeInto(d, "abc"); press(d, QDialogButtonBox::Cancel); }, 1, ""},
        {"escape", [](QInputDialog* d) { typeInto(d, "abc"); QTest::keyClick(d->findChild<QLineEdit*>(), Qt::Key_Escape); }, 1, ""},
        {"closed", [](QInputDialog* d) { typeInto(d, "abc"); d->close(); }, 1, ""},
        {"empty ok", [](QInputDialog* d) { press(d, QDialogButtonBox::Ok); }, 0, ""},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.name);
        const auto result = prompt(r.operate);
        EXPECT_EQ(result.first, r.code);
        EXPECT_EQ(result.second, r.written);
    }
}

}  // namespace
