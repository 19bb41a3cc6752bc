/*
 * Tests the main window and the about box end to end against fakes: FakeWinSock resolves names,
 * FakeLocalQueries supplies the station's values and records queries, FakeShell records what is
 * opened, FakeTray counts icons. A DialogRecorder built before each test collects every message
 * shown as text such as "error: ...", and ProgramFileOverride makes the built program in
 * ECHOMIR_PROGRAM_DIR the running program file. Reports are checked line by line through memoLines
 * and reportBlock. One test uses the real station and accepts whatever values it has, in the
 * report's format.
 */
#include "app/UnitMain.h"
#include "desktop/UnitAbout.h"
#include "platform/HostAddress.h"
#include "platform/Tray.h"
#include "platform/VersionInfo.h"
#include "support/DesktopFakes.h"
#include "support/DialogRecorder.h"
#include "support/FakeEcho.h"
#include "support/MainForm.h"
#include "support/ProgramFileOverride.h"
#include "ui_UnitAbout.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

QStringList memoLines(const TFormMain& form)
{
    // The memo's text split at newlines, one entry per report line.
    return MainForm(form).DisplayMemo->toPlainText().split(QLatin1Char('\n'));
}

// The block a report appends for a station; an empty MAC list ends it after the domain line.
QStringList reportBlock(const QString& computer, const QString& fullName, const QString& user, const QString& address,
                        const QString& domain, const QString& firstMac, const QStringList& ipv6 = {})
{
    // The six lines every report has: the separator, then computer, full name, user, IPv4 address
    // and domain, each label with its leading space.
    QStringList block{"-", " Nom de Machine: " + computer, " Nom Complet: " + fullName, " Utilisateur: " + user,
                      " Adresse IP: " + address, " Domaine: " + domain};
    // With no MAC the block stops here, so IPv6 addresses given with it are dropped and there is
    // no closing "-".
    if (firstMac.isEmpty())
        return block;
    block << " Adresse MAC de la carte: " + firstMac;
    for (const QString& ipv6Address : ipv6)
        block << " Adresse IPv6: " + ipv6Address;
    return block << "-";
}

// Writes text as given, without adding an interpreter line, so each data row brings its own.
void writeScript(const QString& path, const QByteArray& text)
{
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(text);
    script.close();
    // The owner execute bit lets the search find and start the script.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

} // namespace

class TestMainDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The folder of the built program, with a trailing slash so names can be appended.
        programFolder = qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + QLatin1Char('/');
        QVERIFY(QFile::exists(programFolder + "echomir"));
    }

    void init()
    {
        dialogs = std::make_unique<DialogRecorder>();
        // Each test starts with no recorded dialogs and with the built program as the running
        // program file.
        runningProgram = std::make_unique<ProgramFileOverride>(programFolder + "echomir");
    }

    void cleanup()
    {
        // Released in reverse order of creation.
        runningProgram.reset();
        dialogs.reset();
    }

    void localInformationReport_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("macs");
        QTest::addColumn<QStringList>("ipv6");
        QTest::addColumn<QStringList>("expected");

        // The address resolves through the fake to poste7.lan, which becomes the full name.
        QTest::newRow("every value") << "192.0.2.7" << QStringList{"00-0C-29-3A-5B-7F"} << QStringList{}
                                     << reportBlock("POSTE7", "poste7.lan", "alice", "192.0.2.7", "POSTE7", "00-0C-29-3A-5B-7F");
        // An empty local address leaves both the full name and the address lines blank.
        QTest::newRow("own name does not resolve") << "" << QStringList{"00-0C-29-3A-5B-7F"} << QStringList{}
                                                   << reportBlock("POSTE7", "", "alice", "", "POSTE7", "00-0C-29-3A-5B-7F");
        QTest::newRow("two adapters: the first is shown") << "192.0.2.7" << QStringList{"0A-00-00-00-00-01", "0A-00-00-00-00-02"}
                                                          << QStringList{} << reportBlock("POSTE7", "poste7.lan", "alice", "192.0.2.7", "POSTE7", "0A-00-00-00-00-01");
        // IPv6 addresses are given, but with no adapter the block ends after the domain and they
        // do not appear.
        QTest::newRow("no adapter: the block ends after the domain") << "192.0.2.7" << QStringList{}
                                                                     << QStringList{"2001:db8::7"} << reportBlock("POSTE7", "poste7.lan", "alice", "192.0.2.7", "POSTE7", "");
        // The station's IPv6 addresses follow the lines of an IPv4 station, before the closing "-".
        const QStringList ipv6{"2001:db8::7", "fe80::20c:29ff:fe3a:5b7f%eth0"};
        QTest::newRow("IPv6 addresses after the card's") << "192.0.2.7" << QStringList{"00-0C-29-3A-5B-7F"} << ipv6
                                                         << reportBlock("POSTE7", "poste7.lan", "alice", "192.0.2.7", "POSTE7", "00-0C-29-3A-5B-7F", ipv6);
    }
    void localInformationReport()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, macs);
        QFETCH(QStringList, ipv6);
        QFETCH(QStringList, expected);

        FakeWinSock winsock;
        // The fake resolves only this address; any other gives an empty full name.
        winsock.names["192.0.2.7"] = "poste7.lan";
        FakeLocalQueries station;
        station.computerName = "POSTE7";
        station.localAddress = address;
        station.userName = "alice";
        station.userDomain = "POSTE7";
        station.macAddresses = macs;
        station.ipv6Addresses = ipv6;

        TFormMain form(programPaths());
        MainForm(form).LocalButton->click();
        QCOMPARE(memoLines(form), expected);
        // The form keeps every MAC found, although the report shows only the first.
        QCOMPARE(form.MacAddresses(), macs);
        QCOMPARE(station.addressQueries, (QStringList{"", ""})); // the local host's own name, twice
        // The adapter query is made once, with the computer name.
        QCOMPARE(station.adapterQueriesFor, QStringList{"POSTE7"});
        QCOMPARE(dialogs->shown, QStringList{});
    }

    // Each report appends its own block after what the memo holds, and the MAC list keeps only the
    // latest report's addresses.
    void reportsInARow()
    {
        // No names are registered and the user and domain stay empty, so these lines come out
        // blank.
        FakeWinSock winsock;
        FakeLocalQueries station;
        station.computerName = "POSTE7";
        station.localAddress = "192.0.2.7";
        TFormMain form(programPaths());
        MainForm(form).DisplayMemo->appendPlainText("ligne d'avant");

        QStringList expected{"ligne d'avant"};
        for (const QStringList& macs : {QStringList{"0A-00-00-00-00-01", "0A-00-00-00-00-02"}, QStringList{},
                                        QStringList{"0B-00-00-00-00-03"}}) {
            station.macAddresses = macs;
            MainForm(form).mInformationslocales->trigger();
            // macs.value(0) is empty for the empty list, so that report ends after the domain
            // line.
            expected << reportBlock("POSTE7", "", "", "192.0.2.7", "", macs.value(0));
            QCOMPARE(memoLines(form), expected);
            QCOMPARE(form.MacAddresses(), macs);
        }
    }

    void localInformationReportOnThisStation()
    {
        TFormMain form(programPaths());
        form.mInformationslocalesClick();
        QStringList lines = memoLines(form);
        // The station's IPv6 addresses come after the card's line, one line each, before the closing "-".
        const qsizetype firstIpv6 = 7;
        // Strips IPv6 lines from index 7, just after the MAC line, while one more line (the
        // closing "-") remains; mid(15) skips the 15-character label.
        while (lines.size() > firstIpv6 + 1 && lines[firstIpv6].startsWith(" Adresse IPv6: ")) {
            QVERIFY2(platform::ipv6Literal(lines[firstIpv6].mid(15)), qPrintable(lines[firstIpv6]));
            lines.removeAt(firstIpv6);
        }
        const QStringList labels{"-", " Nom de Machine: ", " Nom Complet: ", " Utilisateur: ", " Adresse IP: ",
                                 " Domaine: ", " Adresse MAC de la carte: ", "-"};
        // Six lines means no adapter; eight means the MAC line and the closing "-".
        QVERIFY2(lines.size() == 6 || lines.size() == 8, qPrintable(lines.join('\n')));
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].startsWith(labels[i]), qPrintable(lines[i]));

        const QString computer = lines[1].mid(labels[1].size());
        // The computer name must be non-empty, at most 15 characters and upper case.
        QVERIFY(!computer.isEmpty() && computer.size() <= 15 && computer == computer.toUpper());
        QVERIFY(!lines[3].mid(labels[3].size()).isEmpty());
        // The IPv4 address may be empty when the own name does not resolve.
        QVERIFY(QRegularExpression("^( Adresse IP: )(\\d+\\.\\d+\\.\\d+\\.\\d+)?$").match(lines[4]).hasMatch());
        if (lines.size() == 8) {
            QVERIFY(QRegularExpression("^ Adresse MAC de la carte: ([0-9A-F]{2}-){5}[0-9A-F]{2}$").match(lines[6]).hasMatch());
            // The MAC shown is the first of the list the form keeps.
            QCOMPARE(form.MacAddresses().first(), lines[6].mid(labels[6].size()));
        }
    }

    // The icon exists only while the window is hidden; the menu item and a double click restore.
    void hideAndRestore()
    {
        FakeTray tray;
        TFormMain form(programPaths());
        form.show();
        QCOMPARE(tray.iconsShown, 0);
        form.showMinimized();
        // Minimizing alone creates no icon.
        QCOMPARE(tray.iconsShown, 0);
        form.showNormal();

        for (const char* restoreBy : {"menu", "double click"}) {
            // Hiding to the tray hides the window and shows one icon with the hint text and the
            // popup menu.
            MainForm(form).SystrayButton->click();
            QVERIFY(!form.isVisible());
            QCOMPARE(tray.iconsShown, 1);
            QCOMPARE(tray.lastSettings.hint, QStringLiteral("Echomir"));
            QCOMPARE(tray.lastSettings.popupMenu, MainForm(form).PopupMenu);
            QStringList items;
            for (const QAction* item : MainForm(form).PopupMenu->actions())
                items << (item->isSeparator() ? "-" : item->text());
            // Separators are written as "-" so the menu's layout is compared as text.
            QCOMPARE(items, (QStringList{"Restaurer  (double clic)", "A Propos...", "-", "Quitter"}));

            if (QByteArray(restoreBy) == "menu")
                MainForm(form).pRestaure->trigger();
            else
                tray.doubleClick();
            QVERIFY2(form.isVisible(), restoreBy);
            QCOMPARE(tray.iconsShown, 0);
        }
        // Neither round shows a message mentioning the icon.
        QCOMPARE(dialogs->shown.filter("icône"), QStringList{});
    }

    void refusedIconLeavesTheWindowVisible()
    {
        FakeTray tray;
        tray.refuse = true;
        TFormMain form(programPaths());
        form.show();
        // Messages from showing the window are dropped so only those from the command are
        // compared.
        dialogs->shown.clear();
        MainForm(form).mSystray->trigger();
        QVERIFY(form.isVisible());
        // The refusal text from the platform layer appears as one error message, and the window
        // stays visible.
        QCOMPARE(dialogs->shown, QStringList{"error: " + platform::trayRefusedText() + "."});
    }

    // The help file beside the program opens by its relative name, whatever folder was current; a
    // desktop without a CHM viewer gets the same pages as web pages.
    void helpFromAnotherFolder_data()
    {
        QTest::addColumn<bool>("chmViewer");
        QTest::addColumn<QString>("document");
        QTest::newRow("CHM viewer") << true << "Echomr.chm";
        QTest::newRow("no CHM viewer") << false << "help/index.html";
    }
    void helpFromAnotherFolder()
    {
        QFETCH(bool, chmViewer);
        QFETCH(QString, document);
        FakeShell shell;
        if (!chmViewer)
            shell.viewableTypes.clear();
        TFormMain form(programPaths());
        QTemporaryDir elsewhere;
        // The current folder is moved away from the program folder before asking for help.
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        MainForm(form).HelpButton->click();
        const QFileInfo opened(programFolder + document);
        QVERIFY2(opened.isFile(), qPrintable(document));
        // The document is recorded under its relative name together with the canonical path it
        // resolves to.
        QCOMPARE(shell.opened, QStringList{"document " + document + " = " + opened.canonicalFilePath()});
        // The command makes the program folder current, which is how the relative name reaches the
        // right file.
        QCOMPARE(QDir::current().canonicalPath(), QDir(programFolder).canonicalPath());
        QCOMPARE(dialogs->shown, QStringList{});
    }

    // Without a program folder the command ends with the input-output error before anything opens.
    void helpWithoutProgramFolder()
    {
        FakeShell shell;
        // Empty program paths: the help command fails with "Fichier introuvable." and nothing is
        // opened.
        TFormMain form(ProgramPaths{});
        dialogs->shown.clear();
        MainForm(form).mAidedeEchomir->trigger();
        QCOMPARE(shell.opened, QStringList{});
        QCOMPARE(dialogs->shown, QStringList{"error: Fichier introuvable."});
    }

    void webSiteFromMenuAndAboutBox()
    {
        FakeShell shell;
        TFormMain form(programPaths());
        MainForm(form).mSiteWebdAMB->trigger();
        TFormAbout about;
        about.show();
        // Clicking the label opens the site too, and the about box stays open.
        QTest::mouseClick(about.ui->Label3, Qt::LeftButton);
        QVERIFY(about.isVisible());
        QCOMPARE(about.ui->Label3->text(), MakerWebSite);
        QCOMPARE(shell.opened, (QStringList{"site " + MakerWebSite, "site " + MakerWebSite}));
        // The address is a bare host name with no path.
        QVERIFY(MakerWebSite.endsWith(".example") && !MakerWebSite.contains("/"));
    }

    void aboutBoxShowsVersion_data()
    {
        QTest::addColumn<bool>("withVersion");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("version 1.1.2.3") << true << "Version: 1.1.2.3" << QStringList{};
        QTest::newRow("no version information")
            << false << "Version: " << QStringList{"error: Les informations de version de sont pas inclues."};
    }
    void aboutBoxShowsVersion()
    {
        QFETCH(bool, withVersion);
        QFETCH(QString, label);
        QFETCH(QStringList, errors);

        // This test program carries the version record as the built program does.
        QTemporaryDir folder;
        const QString copy = folder.filePath("echomir");
        // The test program carries the version record, so a copy of it stands for the built
        // program.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        if (!withVersion)
            QCOMPARE(QProcess::execute("objcopy", {"--remove-section", platform::VersionSectionName, copy}), 0);
        // Scoped so that the about box built next reads this copy.
        ProgramFileOverride running(copy);
        TFormAbout about;
        // Without a version the label keeps only its prefix, and an error message is shown.
        QCOMPARE(about.ui->LabelV->text(), label);
        QCOMPARE(dialogs->shown, errors);
    }

    // "A propos..." shows the borderless box modally, centred, until its close button is pressed;
    // the same box comes back the next time.
    void aboutBoxIsModalUntilClosed()
    {
        TFormMain form(programPaths());
        TFormAbout about;
        // Both commands show the global FormAbout, so pointing it at this box lets the test
        // observe it.
        FormAbout = &about;
        for (QAction* command : {MainForm(form).mApropos, MainForm(form).pAPropos}) {
            bool modal = false;
            QPoint centre;
            bool closedByOk = false;
            // The zero-delay timer runs inside the modal loop that trigger starts, when the box is
            // already showing.
            QTimer::singleShot(0, &about, [&] {
                modal = QApplication::activeModalWidget() == &about;
                centre = about.geometry().center();
                QTest::mouseClick(about.ui->bOk, Qt::LeftButton);
                closedByOk = !about.isVisible();
                if (!closedByOk)
                    about.done(0);
            });
            command->trigger();
            QVERIFY(modal);
            QVERIFY(closedByOk);
            // A tolerance of two pixels allows for rounding when centring.
            QVERIFY((centre - about.screen()->availableGeometry().center()).manhattanLength() <= 2);
        }
        // Reset so that later tests do not reach a box destroyed at the end of this one.
        FormAbout = nullptr;
        QVERIFY(about.windowFlags().testFlag(Qt::FramelessWindowHint));
        // The box has a fixed size and no frame.
        QCOMPARE(about.size(), QSize(398, 211));
    }

    // Quitter in the icon's menu closes the hidden window, and that ends the program.
    void quitFromTheTrayMenuEndsTheProgram()
    {
        FakeTray tray;
        TFormMain form(programPaths());
        form.show();
        MainForm(form).mSystray->trigger();
        QVERIFY(!form.isVisible());
        // Quitter is triggered once exec is running, so closing the hidden window can end the
        // event loop with 0.
        QTimer::singleShot(0, MainForm(form).pQuitter, &QAction::trigger);
        // The fallback exit code 1 makes a window that does not end the program fail the
        // comparison.
        QTimer::singleShot(10000, &form, [] { QCoreApplication::exit(1); }); // only if it failed to end
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // A settings program is started and waited for; none installed, or one that cannot be started,
    // is passed over in silence.
    void internetOptions_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<bool>("ran");
        QTest::newRow("none installed") << QByteArray() << false;
        // The interpreter line names a missing path, so the file exists but cannot be started.
        QTest::newRow("cannot be started") << QByteArray("#!/nonexistent/interpreter\n") << false;
        // The script sleeps 0.3 s before creating the marker, so finding it right after the
        // command proves the wait.
        QTest::newRow("started and waited for") << QByteArray("#!/bin/sh\n/bin/sleep 0.3\n: > \"$MARKER\"\n") << true;
    }
    void internetOptions()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, ran);

        QTemporaryDir path;
        const QString marker = path.filePath("closed");
        if (!program.isEmpty())
            writeScript(path.filePath("nm-connection-editor"), program);
        // The script finds the marker path in the environment it inherits.
        qputenv("MARKER", marker.toLocal8Bit());
        TFormMain form(programPaths());
        dialogs->shown.clear();
        // The search is confined to the temporary folder, so only the script written here can be
        // found.
        withSearchPath(path.path(), [&] { MainForm(form).mOptionsinternet->trigger(); });
        QCOMPARE(QFile::exists(marker), ran);
        // Neither a missing program nor one that cannot be started shows a message.
        QCOMPARE(dialogs->shown, QStringList{});
    }

private:
    // Folder of the built program, ending with a slash; set once for all tests.
    QString programFolder;
    // Recreated by init for each test and released by cleanup.
    std::unique_ptr<DialogRecorder> dialogs;
    // Recreated by init for each test and released by cleanup.
    std::unique_ptr<ProgramFileOverride> runningProgram;
};

QTEST_MAIN(TestMainDesktop)
#include "test_main_desktop.moc"
