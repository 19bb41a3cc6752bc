/*
 * Tests the desktop platform layer: MAC address formatting, local network queries run inside
 * private network namespaces, launching and waiting for helper programs, choosing the network
 * settings program and the default-program query, and the tray icon. Tray tests use FakeTray,
 * which counts the icons in the notification area and records the settings of the last one shown,
 * so TrayIcon is observed without a real desktop. Launcher tests write throwaway shell scripts
 * into temporary folders and check for marker files. Namespace tests need root and skip otherwise.
 */
#include "platform/Exception.h"
#include "platform/Launcher.h"
#include "platform/LocalQueries.h"
#include "platform/Service.h"
#include "platform/Shell.h"
#include "platform/Tray.h"
#include "support/DesktopFakes.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Writes an executable shell script named name into folder.
void writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    // The owner execute bit is added after closing; a script without it is the "not executable"
    // case of the launcher test.
    QFile script(folder + QLatin1Char('/') + name);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body + "\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// Launches program on a thread of its own and waits at most a minute: a launcher that never returns
// fails the test instead of holding it. True when the launch returned.
bool launchReturns(const QString& program, const QStringList& arguments)
{
    // The promise is shared with the detached thread so that, if the wait times out and this
    // function returns, the thread still sets a live promise when the launch finally ends.
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> launch = returned->get_future();
    std::thread([program, arguments, returned] {
        platform::Service<platform::Launcher>::current().startAndWait(program, arguments);
        returned->set_value();
    }).detach();
    // Ready means startAndWait returned within the minute; a timeout leaves the thread running but
    // lets the test fail.
    return launch.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

} // namespace

class TestDesktopPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void macAddressText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes below 16 keep their leading zero") << QByteArray::fromHex("000c293a5b7f") << "00-0C-29-3A-5B-7F";
        QTest::newRow("letters in upper case") << QByteArray::fromHex("0aabcdeff0ff") << "0A-AB-CD-EF-F0-FF";
    }
    void macAddressText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // Six bytes of every data row are copied; MacAddressText gives two upper-case hex digits
        // per byte, joined by dashes, e.g. 0x0c becomes "0C".
        std::array<std::uint8_t, 6> address{};
        std::copy(bytes.begin(), bytes.end(), address.begin());
        QCOMPARE(platform::MacAddressText(address), text);
    }

    // A card switched off is not the station's card (a machine can have such virtual ones ahead of its
    // real card); a card without a link still is.
    void adapterAddressesLeaveOutCardsSwitchedOff()
    {
        if (geteuid() != 0)
            QSKIP("not run: making a network namespace with cards of its own needs root");
        // The descriptor of the current namespace is kept so the guard can switch this thread back
        // with setns.
        const int ownNamespace = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        QVERIFY(ownNamespace >= 0);
        QVERIFY(::unshare(CLONE_NEWNET) == 0); // this thread only, and the programs it starts
        // The guard restores the namespace even when a QVERIFY or QCOMPARE below returns early, so
        // later tests run in the normal network.
        const auto back = qScopeGuard([&] {
            ::setns(ownNamespace, CLONE_NEWNET);
            ::close(ownNamespace);
        });
        // The peer is made first, so the card switched off comes first in interface-index order.
        QCOMPARE(QProcess::execute("ip", {"link", "add", "nolink0", "address", "02:00:00:00:00:0a", "type", "veth", "peer",
                                          "name", "off0", "address", "02:00:00:00:00:0b"}),
                 0);
        // Only nolink0 is brought up; its peer off0 stays down, so nolink0 has no carrier and off0
        // is switched off.
        QCOMPARE(QProcess::execute("ip", {"link", "set", "nolink0", "up"}), 0);

        // The list starts non-empty to prove that the query replaces its contents rather than
        // appending.
        QStringList macs{"left from before"};
        platform::Service<platform::LocalQueries>::current().QueryAdapterAddresses(QString(), macs);
        // Only nolink0's address is expected, in dashed upper-case form, although off0 comes first
        // by index.
        QCOMPARE(macs, QStringList{"02-00-00-00-00-0A"});
    }

    // The IPv6 addresses of the cards switched on, loopback's left out, a link-local one with its card.
    void ipv6AddressesOfTheStation()
    {
        if (geteuid() != 0)
            QSKIP("not run: making a network namespace with cards of its own needs root");
        const int ownNamespace = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        QVERIFY(ownNamespace >= 0);
        QVERIFY(::unshare(CLONE_NEWNET) == 0); // this thread only, and the programs it starts
        const auto back = qScopeGuard([&] {
            ::setns(ownNamespace, CLONE_NEWNET);
            ::close(ownNamespace);
        });
        // Loopback is brought up so it has ::1, which the query must leave out.
        QCOMPARE(QProcess::execute("ip", {"link", "set", "lo", "up"}), 0);
        QCOMPARE(QProcess::execute("ip", {"link", "add", "carte0", "type", "veth", "peer", "name", "eteinte0"}), 0);
        // nodad makes the address usable at once instead of staying tentative during duplicate
        // detection.
        QCOMPARE(QProcess::execute("ip", {"-6", "address", "add", "2001:db8::7/64", "dev", "carte0", "nodad"}), 0);
        QCOMPARE(QProcess::execute("ip", {"-6", "address", "add", "fe80::7/64", "dev", "carte0", "nodad"}), 0);
        // eteinte0 is never brought up, so its address must not be reported.
        QCOMPARE(QProcess::execute("ip", {"-6", "address", "add", "2001:db8::8/64", "dev", "eteinte0", "nodad"}), 0);
        // With automatic address generation off, fe80::7 is carrier0's only link-local address, so
        // the expected list is exact.
        QCOMPARE(QProcess::execute("ip", {"link", "set", "carte0", "addrgenmode", "none"}), 0);
        QCOMPARE(QProcess::execute("ip", {"link", "set", "carte0", "up"}), 0);

        QStringList addresses = platform::Service<platform::LocalQueries>::current().QueryLocalAddresses6();
        // Sorted because the query's order is not part of what is checked.
        addresses.sort();
        QCOMPARE(addresses, (QStringList{"2001:db8::7", "fe80::7%carte0"}));
    }

    void launcherWaitsUntilTheProgramEnds()
    {
        QTemporaryDir folder;
        const QString marker = folder.filePath(QStringLiteral("closed"));
        // The script sleeps 0.3 s and only then creates the file named by its first argument, so
        // the marker exists only if the launch waited for the end.
        writeScript(folder.path(), QStringLiteral("settings"), "sleep 0.3; : > \"$1\"");
        QVERIFY(launchReturns(folder.filePath(QStringLiteral("settings")), {marker}));
        QVERIFY2(QFile::exists(marker), "the launch returned before the settings program had ended");
    }

    void launcherPassesOverAProgramThatCannotStart_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        // The file is written without the execute bit, so it exists but cannot be started.
        QTest::newRow("not executable") << true;
    }
    void launcherPassesOverAProgramThatCannotStart()
    {
        QFETCH(bool, exists);
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("settings"));
        const QString marker = folder.filePath(QStringLiteral("ran"));
        if (exists) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n: > \"$1\"\n");
        }
        // The launch must return rather than hang, and the marker must stay absent.
        QVERIFY(launchReturns(program, {marker}));
        QVERIFY2(!QFile::exists(marker), "a program that cannot be started ran all the same");
    }

    void networkSettingsProgramIsTheFirstInstalledOfTheList()
    {
        QTemporaryDir folder;
        // With an empty folder no program is found, and the result has an empty program path.
        withSearchPath(folder.path(), [&] { QVERIFY(platform::networkSettingsProgram().program.isEmpty()); });

        writeScript(folder.path(), QStringLiteral("nm-connection-editor"), "");
        withSearchPath(folder.path(), [&] {
            const platform::ProgramCall call = platform::networkSettingsProgram();
            QCOMPARE(call.program, folder.filePath(QStringLiteral("nm-connection-editor")));
            QVERIFY(call.arguments.isEmpty());
        });

        // Once both are installed, this one is chosen, with "network" as its argument, so it ranks
        // ahead of the first in the list.
        writeScript(folder.path(), QStringLiteral("gnome-control-center"), "");
        withSearchPath(folder.path(), [&] {
            const platform::ProgramCall call = platform::networkSettingsProgram();
            QCOMPARE(call.program, folder.filePath(QStringLiteral("gnome-control-center")));
            QCOMPARE(call.arguments, QStringList{"network"});
        });
    }

    // The desktop is asked with xdg-mime; an answer with no program, a failing query or no xdg-mime at all
    // mean that no program is registered.
    void defaultProgramForADocumentType_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("expected");
        // The script prints a program only when called with exactly these arguments; otherwise
        // test fails, prints nothing and exits non-zero, so an expected true also proves the exact
        // query.
        QTest::newRow("a program") << QByteArray(R"(test "$*" = "query default application/vnd.ms-htmlhelp" && echo xchm.desktop)")
                                   << true;
        QTest::newRow("no program") << QByteArray("echo") << false;
        // A program name is printed but the exit status is 4, so the exit status alone must make
        // the answer false.
        QTest::newRow("query fails") << QByteArray("echo xchm.desktop; exit 4") << false;
        QTest::newRow("no xdg-mime") << QByteArray() << false;
    }
    void defaultProgramForADocumentType()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, expected);
        QTemporaryDir folder;
        // With an empty script no xdg-mime is written, so the query finds no such program.
        if (!script.isEmpty())
            writeScript(folder.path(), QStringLiteral("xdg-mime"), script);
        withSearchPath(folder.path(), [&] {
            QCOMPARE(platform::Service<platform::Shell>::current().hasDefaultProgramFor("application/vnd.ms-htmlhelp"),
                     expected);
        });
    }

    void trayIconIsInTheNotificationAreaOnlyWhileActive()
    {
        FakeTray tray;
        QWidget owner;
        QMenu menu;
        platform::TrayIcon icon(&owner, QIcon(), QStringLiteral("Echomir"), &menu, [] {});
        // Constructing the icon does not put it in the notification area.
        QCOMPARE(tray.iconsShown, 0);
        icon.setActive(true);
        // A second activation must not show a second icon.
        icon.setActive(true);
        QCOMPARE(tray.iconsShown, 1);
        QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir"));
        QCOMPARE(tray.lastSettings.popupMenu, &menu);
        icon.setActive(false);
        // Deactivating twice must not fail or drive the count below zero.
        icon.setActive(false);
        QCOMPARE(tray.iconsShown, 0);
        QVERIFY(!icon.isActive());
    }

    void refusedTrayIconRaisesAndStaysInactive()
    {
        FakeTray tray;
        // FakeTray refuses to show the icon.
        tray.refuse = true;
        QWidget owner;
        platform::TrayIcon icon(&owner, QIcon(), QStringLiteral("Echomir"), nullptr, [] {});
        // The refusal surfaces as an Exception from setActive, and the icon keeps its inactive
        // state.
        QVERIFY_THROWS_EXCEPTION(Exception, icon.setActive(true));
        QVERIFY(!icon.isActive());
        QCOMPARE(tray.iconsShown, 0);
    }

    void doubleClickRestoresThroughTheHandlerWhichMayRemoveTheIcon()
    {
        FakeTray tray;
        QWidget owner;
        int restores = 0;
        platform::TrayIcon* icon = nullptr;
        // The icon is allocated on the heap and not deleted here; the owner's destruction removes
        // it, as ownerEndingRemovesTheIcon checks.
        icon = new platform::TrayIcon(&owner, QIcon(), QStringLiteral("Echomir"), nullptr, [&] {
            ++restores;
            // The handler removes the icon from inside the double-click that called it, which
            // TrayIcon must survive.
            icon->setActive(false);
        });
        icon->setActive(true);
        tray.doubleClick();
        QCOMPARE(restores, 1);
        QCOMPARE(tray.iconsShown, 0);
        // The restore makes the owner window visible as well as calling the handler.
        QVERIFY(owner.isVisible());
    }

    // What a notification area reports for a user's clicks on the icon, and whether that restores the
    // window: activations (on an X11 notification area each after a press on the icon's own widget; a
    // StatusNotifierItem host sends them without), then a double-click event on the icon's widget, its
    // menu or another.
    void trayDoubleClicksOfEveryButton_data()
    {
        using Reason = QSystemTrayIcon::ActivationReason;
        QTest::addColumn<bool>("x11");
        QTest::addColumn<QList<Reason>>("activations");
        QTest::addColumn<Qt::MouseButton>("doubleClickButton");
        QTest::addColumn<QString>("doubleClickOn");
        QTest::addColumn<int>("doubleClicks");
        // On X11 a left double click arrives as Trigger then DoubleClick; the double-click event
        // on the icon's widget counts once.
        QTest::newRow("left") << true << QList<Reason>{Reason::Trigger, Reason::DoubleClick} << Qt::LeftButton << "icon" << 1;
        QTest::newRow("middle") << true << QList<Reason>{Reason::MiddleClick} << Qt::MiddleButton << "icon" << 1;
        // The first right press opens the menu, so the second press of the double click lands in
        // that menu.
        QTest::newRow("right: the second press in the menu the first one opened")
            << true << QList<Reason>{Reason::Context} << Qt::RightButton << "menu" << 1;
        // Without the Context activation before it, a double click in a menu is not a restore.
        QTest::newRow("right double click inside a menu opened otherwise")
            << true << QList<Reason>{} << Qt::RightButton << "menu" << 0;
        // NoButton with an empty target gives an index of -1, so no double-click event is sent.
        QTest::newRow("single clicks") << true << QList<Reason>{Reason::Trigger, Reason::MiddleClick, Reason::Context}
                                       << Qt::NoButton << "" << 0;
        QTest::newRow("double click in another window") << true << QList<Reason>{} << Qt::MiddleButton << "other" << 0;
        // A StatusNotifierItem host's Activate arrives as a lone Trigger with no press before it,
        // and restores.
        QTest::newRow("StatusNotifierItem: Activate") << false << QList<Reason>{Reason::Trigger} << Qt::NoButton << "" << 1;
        // Two MiddleClick activations in a row count as one double click.
        QTest::newRow("StatusNotifierItem: two middle clicks reported one by one")
            << false << QList<Reason>{Reason::MiddleClick, Reason::MiddleClick} << Qt::NoButton << "" << 1;
        // A middle click followed by the menu is not a double click.
        QTest::newRow("StatusNotifierItem: one middle click, the menu")
            << false << QList<Reason>{Reason::MiddleClick, Reason::Context} << Qt::NoButton << "" << 0;
    }
    void trayDoubleClicksOfEveryButton()
    {
        QFETCH(bool, x11);
        QFETCH(QList<QSystemTrayIcon::ActivationReason>, activations);
        QFETCH(Qt::MouseButton, doubleClickButton);
        QFETCH(QString, doubleClickOn);
        QFETCH(int, doubleClicks);

        int seen = 0;
        platform::TrayIconWatcher watcher([&] { ++seen; });
        // The watcher sees events through an application-wide filter, so it must be installed
        // before any event is sent.
        qApp->installEventFilter(&watcher);
        QWidget icon;
        icon.setObjectName("QSystemTrayIconSys"); // as Qt names it
        QMenu menu;
        QWidget other;
        QWidget* const targets[] = {&icon, &menu, &other};
        // indexOf gives -1 for the empty name of rows that send no double click.
        const qsizetype target = QStringList{"icon", "menu", "other"}.indexOf(doubleClickOn);

        for (const QSystemTrayIcon::ActivationReason reason : activations) {
            if (x11) {
                // On X11 each activation follows a left press on the icon's own widget, reproduced
                // here before the activation.
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(8, 8), QPointF(8, 8), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(&icon, &press);
            }
            watcher.activated(reason);
        }
        if (target >= 0) {
            QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(8, 8), QPointF(8, 8), doubleClickButton,
                                    doubleClickButton, Qt::NoModifier);
            QApplication::sendEvent(targets[target], &doubleClick);
        }
        // The restore is queued, so the event loop must run once before the count is read.
        QCoreApplication::processEvents(); // the restore comes from the event loop
        QCOMPARE(seen, doubleClicks);
    }

    // The icon's tip is the desktop's tooltip, whatever filter for hints the application installed first.
    void trayIconTipIsTheDesktopTooltip()
    {
        // Stands for an application filter that takes every tooltip event and counts it.
        struct Hints : QObject {
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() != QEvent::ToolTip)
                    return false;
                ++taken;
                // Returning true swallows the event, so a tooltip could never show if this filter
                // saw it first.
                return true;
            }
            int taken = 0;
        } hints;
        qApp->installEventFilter(&hints);
        platform::TrayIconWatcher watcher([] {});
        // Qt calls filters installed later first, so the watcher gets the tooltip before the hints
        // filter does.
        qApp->installEventFilter(&watcher);
        QWidget icon;
        icon.setObjectName("QSystemTrayIconSys");
        icon.setToolTip("Echomir");
        icon.show();
        QHelpEvent tip(QEvent::ToolTip, QPoint(4, 4), icon.mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(&icon, &tip);
        // A count of zero shows the watcher handled the tooltip itself without passing it on.
        QCOMPARE(hints.taken, 0);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Echomir"));
        // Hidden so that the tooltip does not stay visible into later tests.
        QToolTip::hideText();
    }

    void ownerEndingRemovesTheIcon()
    {
        FakeTray tray;
        {
            QWidget owner;
            // The icon is handed to the owner and not deleted here.
            auto* icon = new platform::TrayIcon(&owner, QIcon(), QStringLiteral("Echomir"), nullptr, [] {});
            icon->setActive(true);
            QCOMPARE(tray.iconsShown, 1);
        }
        // Leaving the scope destroys the owner, which must take the icon out of the notification
        // area.
        QCOMPARE(tray.iconsShown, 0);
    }
};

QTEST_MAIN(TestDesktopPlatform)
#include "test_desktop_platform.moc"
