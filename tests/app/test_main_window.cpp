/*
 * Drives the main window from a copy of the built program, each case in a temporary folder of its
 * own with the settings store emptied and a DialogRecorder taking every message box as an "error:
 * …" or "confirm: …" line. init prepares the folder, the copy and the recorder; start then puts
 * the program-file override in place, builds TFormMain from programPaths(), wraps it in MainForm
 * to reach its controls and shows it; cleanup releases all of these in the reverse order. The
 * cases check the caption and folders, host.dat reading and writing, the first-run settings rule,
 * the toolbar's overflow menu, the live chart pane, the status panel and the hints.
 */
#include "app/ResultsModel.h"
#include "app/UnitMain.h"
#include "app/UnitRoute.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/FakeEchoSocket.h"
#include "support/MainForm.h"
#include "support/ProgramFileOverride.h"
#include "support/TestFiles.h"
#include "widgets/TMyHint.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <memory>

namespace {

// Each call returns a new QSettings on the store the window uses; init clears it, so a case sees
// only the values it sets itself or the window writes.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ambrevo", "Echomir");
}

// The host box's items in list order, as loaded from host.dat.
QStringList hostItems(const TFormMain& window)
{
    const QComboBox* hostEdit = MainForm(window).HostEdit;
    QStringList items;
    for (int index = 0; index < hostEdit->count(); ++index)
        items << hostEdit->itemText(index);
    return items;
}

} // namespace

// Each case starts the main window from a copy of the built program in a folder of its own, so that
// host.dat lies beside it, with an empty settings store.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The French texts compared below, such as the "Suppr" key names, need Qt's French
    // translations installed.
    void initTestCase() { QVERIFY(InstallQtFrench()); }

    // ECHOMIR_PROGRAM_DIR must name the build folder; without it the copy fails and the case stops
    // before any window exists.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        program = folder->filePath("echomir");
        QVERIFY(QFile::copy(qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + "/echomir", program));
        // An empty store is what the "first start" row of firstRunRule relies on, and what keeps
        // values of one case from reaching the next.
        store().clear();
        // Made before any window, so boxes shown while the window is created are recorded too.
        dialogs = std::make_unique<DialogRecorder>();
    }
    // The reverse of creation order: the MainForm view goes before the window it refers to, the
    // window before the override, the folder last once nothing uses its files.
    // liveChartCommandShowsThePaneAndIsKept also calls this mid-case before a second init.
    void cleanup()
    {
        ui.reset();
        window.reset();
        running.reset();
        dialogs.reset();
        folder.reset();
    }

    void creationSetsCaptionAndFolders()
    {
        start();
        QCOMPARE(window->windowTitle(), QStringLiteral("Echomir 1.1.2.3"));
        // Both folders end with a slash, and logs lies inside the program folder.
        QCOMPARE(window->Paths().ProgramFolder, folder->path() + "/");
        QCOMPARE(window->Paths().LogsFolder, folder->path() + "/logs/");
        // The first size, with no minimize button on the window.
        QCOMPARE(window->size(), QSize(569, 411));
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
    }

    // Every toolbar command can be reached: in sight, or in the menu of the toolbar's extension button
    // (at the first size, the last ones do not fit); a command taken from that menu is the button's.
    void everyToolbarCommandIsOnScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("extended");
        // At the first size the extension button shows; at the wide size nothing is left out.
        QTest::newRow("first size") << QSize(569, 411) << true;
        QTest::newRow("wide") << QSize(1100, 800) << false;
    }
    void everyToolbarCommandIsOnScreen()
    {
        QFETCH(QSize, size);
        QFETCH(bool, extended);
        start();
        window->resize(size);
        // Waiting for exposure lets the toolbar lay out before its buttons are looked at.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* toolBar = window->findChild<QToolBar*>("ToolBar");
        auto* extension = toolBar->findChild<QToolButton*>("qt_toolbar_ext_button");
        // QTRY, as the extension button's visibility settles only after the layout has run.
        QTRY_COMPARE(extension->isVisible(), extended);
        QCOMPARE(extension->accessibleName(), QStringLiteral("Autres commandes"));
        const QRect inWindow(QPoint(0, 0), window->size());
        QStringList hidden;
        // Each button but the extension is either hidden, collected by name in the order
        // findChildren gives, or lies wholly inside the window.
        for (QToolButton* button : toolBar->findChildren<QToolButton*>()) {
            if (button == extension)
                continue;
            if (button->isHidden())
                hidden << button->accessibleName();
            else
                QVERIFY2(inWindow.contains(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())),
                         qPrintable(button->accessibleName()));
        }
        // At the wide size nothing is hidden, so there is no menu to read.
        if (!extended) {
            QVERIFY(hidden.isEmpty());
            return;
        }
        QVERIFY(hidden.contains(QStringLiteral("Informations locales")));
        QStringList offered;
        auto* overflow = extension->findChild<QMenu*>("ToolBarOverflow");
        QVERIFY(overflow);
        // The menu may run an event loop of its own until it is closed: it is read from that loop.
        std::function<void()> takeOffered = [&] {
            if (!overflow->isVisible()) {
                QTimer::singleShot(10, takeOffered);
                return;
            }
            for (QAction* command : overflow->actions())
                offered << command->text();
            overflow->close();
            // Triggering the taken command must do what its button does: the local information
            // lands in the memo.
            overflow->actions().at(offered.indexOf(QStringLiteral("Informations locales")))->trigger();
        };
        // Queued before the click, so it still runs if the click blocks in the menu's own event
        // loop.
        QTimer::singleShot(0, takeOffered);
        QTest::mouseClick(extension, Qt::LeftButton);
        // The menu offers exactly the hidden buttons, in the order they were collected.
        QTRY_COMPARE(offered, hidden);
        QTRY_VERIFY(ui->DisplayMemo->toPlainText().contains(QStringLiteral(" Nom de Machine: ")));
    }

    // The version error ends FormCreate at its first step: no folders (host.dat is then sought in the
    // current folder), no hints in the status panel, and the window still comes up.
    void programWithoutVersionStillShowsItsWindow()
    {
        // Needs objcopy on the path; stripping the version section is what makes FormCreate fail
        // at its first step.
        QCOMPARE(QProcess::execute("objcopy", {"--remove-section", ".echomir_version", program}), 0);
        start();
        // The version error is the first box shown.
        QCOMPARE(dialogs->shown.value(0), QStringLiteral("error: Les informations de version de sont pas inclues."));
        QCOMPARE(window->Paths().ProgramFolder, QString());
        QCOMPARE(window->Paths().LogsFolder, QString());
        // An item is highlighted only to show that, with no hints installed, the status panel
        // stays empty.
        highlight("mOptions", "mInformationslocales")->close();
        QCOMPARE(statusPanel()->text(), QString());
        QVERIFY(window->isVisible());
    }

    // Beside an installed program file the folders are the user's data folder; one that cannot be laid
    // out is told in the error box, and the window goes on as with any missing file.
    void installedProgramUsesTheUsersDataFolder_data()
    {
        QTest::addColumn<bool>("dataFolderIsAFile");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("laid out") << false << QStringList{};
        // A plain file where the data folder should be gives two errors: first the folder, then
        // host.dat inside it.
        QTest::newRow("data folder is a file")
            << true << QStringList{"error: Impossible de créer le dossier \"%1\" : il existe déjà et n'est pas un dossier.",
                                   "error: Impossible d'ouvrir le fichier \"%1/host.dat\". Le chemin d'accès spécifié est introuvable."};
    }
    void installedProgramUsesTheUsersDataFolder()
    {
        QFETCH(bool, dataFolderIsAFile);
        QFETCH(QStringList, shown);
        // This marker file beside the program makes it count as installed.
        writeFile(folder->filePath("installed-system-wide"), "");
        QTemporaryDir dataHome;
        // The data folder expected under XDG_DATA_HOME.
        const QString data = dataHome.filePath("Ambrevo/Echomir");
        if (dataFolderIsAFile) {
            QVERIFY(QDir(dataHome.path()).mkdir("Ambrevo"));
            writeFile(data, "the user's");
        }
        // XDG_DATA_HOME is changed only around start and put back right after, so later cases see
        // its earlier value.
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        start();
        qputenv("XDG_DATA_HOME", savedDataHome);

        // The paths point at the data folder even when it could not be made.
        QCOMPARE(window->Paths().ProgramFolder, data + "/");
        QCOMPARE(window->Paths().LogsFolder, data + "/logs/");
        for (QString& line : shown)
            line = line.arg(data);
        QCOMPARE(dialogs->shown, shown);
        QVERIFY(window->isVisible());
        // Nothing is written beside an installed program.
        QVERIFY(!QFileInfo::exists(folder->filePath("host.dat")));
    }

    void firstRunRule_data()
    {
        QTest::addColumn<bool>("hostDat");
        QTest::addColumn<QString>("storedFlag"); // empty: no value
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("settingsAfter"); // flag, sound, graph

        // After the defaults are written, flag, sound and graph all read "1".
        const QStringList defaults{"1", "1", "1"};
        QTest::newRow("first start") << true << QString() << QStringList{} << defaults;
        // Any flag other than exactly "1", whether missing, "0" or " 1", gets the defaults; only
        // "1" keeps the stored sound "0" and graph "4".
        QTest::newRow("flag reset by hand") << true << "0" << QStringList{} << defaults;
        QTest::newRow("flag not exactly 1") << true << " 1" << QStringList{} << defaults;
        QTest::newRow("settings kept") << true << "1" << QStringList{} << QStringList{"1", "0", "4"};
        // Without host.dat its error is shown and none of the three values is written.
        QTest::newRow("no host.dat: no defaults")
            << false << QString() << QStringList{"error: Impossible d'ouvrir le fichier \"%1/host.dat\". "
                                                 "Le fichier spécifié est introuvable."}
            << QStringList{"", "", ""};
    }
    void firstRunRule()
    {
        QFETCH(bool, hostDat);
        QFETCH(QString, storedFlag);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, settingsAfter);

        if (hostDat)
            writeFile(folder->filePath("host.dat"), "alpha\r\n");
        // Non-default sound and graph values are stored with the flag, so keeping and resetting
        // can be told apart.
        if (!storedFlag.isEmpty()) {
            QSettings settings = store();
            settings.setValue("flag", storedFlag);
            settings.setValue("sound", "0");
            settings.setValue("graph", "4");
        }
        start();
        for (QString& line : shown)
            line = line.arg(folder->path());
        QCOMPARE(dialogs->shown, shown);
        const QSettings settings = store();
        QCOMPARE((QStringList{settings.value("flag").toString(), settings.value("sound").toString(),
                              settings.value("graph").toString()}),
                 settingsAfter);
        QCOMPARE(hostItems(*window), hostDat ? QStringList{"alpha"} : QStringList{});
    }

    // Every showing reloads the list and applies the rule again, as after a stay in the tray.
    void showingAgainReloadsAndResets()
    {
        writeFile(folder->filePath("host.dat"), "alpha\r\n");
        start();
        // Hiding and showing again stands for a stay in the tray; host.dat and the flag are
        // changed while hidden.
        window->hide();
        writeFile(folder->filePath("host.dat"), "beta\ngamma\n");
        store().setValue("flag", "0");
        store().setValue("sound", "0");
        ui->HostEdit->setEditText("typed.example");
        window->show();
        QCOMPARE(hostItems(*window), (QStringList{"beta", "gamma"}));
        // The reload replaces the items but not the text typed in the box.
        QCOMPARE(ui->HostEdit->currentText(), QStringLiteral("typed.example"));
        // Flag "0" makes the show write the default sound "1" again.
        QCOMPARE(store().value("sound").toString(), QStringLiteral("1"));
        QCOMPARE(dialogs->shown, QStringList{});
    }

    // A value that is not text (an integer, as a REG_DWORD would be) is a type error that ends FormShow.
    void nonStringFlagIsATypeError()
    {
        writeFile(folder->filePath("host.dat"), "");
        // Makes the store's folder so the hand-written file can lie where store().fileName()
        // points; XDG_CONFIG_HOME must be set.
        QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Ambrevo");
        writeFile(store().fileName(), "[General]\nflag=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n");
        start();
        QCOMPARE(dialogs->shown, QStringList{"error: Type de données incorrect pour 'flag'"});
        // FormShow stops at the error before any default is written.
        QVERIFY(!store().contains("sound"));
    }

    void hostDatLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("items");

        QTest::newRow("CR LF with an empty line") << QByteArray("alpha\r\n\r\nbeta\r\n") << QStringList{"alpha", "", "beta"};
        QTest::newRow("LF only") << QByteArray("alpha\n\nbeta\n") << QStringList{"alpha", "", "beta"};
        QTest::newRow("CR only") << QByteArray("alpha\r\rbeta\r") << QStringList{"alpha", "", "beta"};
        // "d\n\re" gives d, an empty line, then e: LF followed by CR counts as two line ends.
        QTest::newRow("mixed, LF CR is two ends") << QByteArray("a\r\nb\nc\rd\n\re") << QStringList{"a", "b", "c", "d", "", "e"};
        QTest::newRow("last line without its end") << QByteArray("alpha\r\nbeta") << QStringList{"alpha", "beta"};
        // The explicit length 20 keeps the bytes after the NUL, which a plain C string would cut
        // off; reading stops at the NUL mid-line.
        QTest::newRow("nothing after a NUL") << QByteArray("alpha\r\nbe\0ta\r\ngamma\r\n", 20) << QStringList{"alpha", "be"};
        // Lines are neither trimmed nor deduplicated.
        QTest::newRow("kept as they stand") << QByteArray(" Alpha \r\nalpha\r\nalpha\r\n") << QStringList{" Alpha ", "alpha", "alpha"};
        QTest::newRow("Windows-1252") << QByteArray("h\xf4te-\x80.example\r\n") << QStringList{"h\u00f4te-\u20ac.example"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        // An empty file gives no item, while a lone CR LF gives one empty item.
        QTest::newRow("one empty line") << QByteArray("\r\n") << QStringList{""};
    }
    void hostDatLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, items);
        writeFile(folder->filePath("host.dat"), bytes);
        start();
        QCOMPARE(hostItems(*window), items);
    }

    // Written back in list order, each line ended by CR LF, in Windows-1252 ("?" for what it lacks).
    void hostDatWrittenBack()
    {
        writeFile(folder->filePath("host.dat"), "alpha\n\nbeta\n");
        start();
        ui->HostEdit->addItem(QStringLiteral("h\u00f4te-\u03a9"));
        window->SaveHostList();
        // LF ends come back as CR LF, and Ω, which Windows-1252 lacks, becomes "?".
        QCOMPARE(readFile(folder->filePath("host.dat")), QByteArray("alpha\r\n\r\nbeta\r\nh\xf4te-?\r\n"));
        // No other file, temporary or backup, is left beside host.dat.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), (QStringList{"echomir", "host.dat"}));
    }

    void hostDatOfManyItems()
    {
        QByteArray bytes;
        for (int item = 0; item < 100000; ++item)
            bytes += "host-" + QByteArray::number(item) + ".example\r\n";
        writeFile(folder->filePath("host.dat"), bytes);
        start();
        QCOMPARE(ui->HostEdit->count(), 100000);
        QCOMPARE(ui->HostEdit->itemText(99999), QStringLiteral("host-99999.example"));
        window->SaveHostList();
        // The input already uses CR LF, so a hundred thousand items must come back byte for byte.
        QCOMPARE(readFile(folder->filePath("host.dat")), bytes);
    }

    void clearingTheHostList_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QStringList>("itemsAfter");
        QTest::addColumn<QByteArray>("fileAfter");
        // The rows are named after the confirm box's buttons.
        QTest::newRow("&Non") << false << QStringList{"alpha", "beta"} << QByteArray("alpha\nbeta\n");
        QTest::newRow("&Oui") << true << QStringList{} << QByteArray();
    }
    void clearingTheHostList()
    {
        QFETCH(bool, answerYes);
        QFETCH(QStringList, itemsAfter);
        QFETCH(QByteArray, fileAfter);
        writeFile(folder->filePath("host.dat"), "alpha\nbeta\n");
        start();
        // Set before the command, this decides what the recorder answers to the confirm box.
        dialogs->answerYes = answerYes;
        ui->HostEdit->setEditText("typed.example");
        ui->EffacerlalistedesHosts1->trigger();
        QCOMPARE(dialogs->shown, QStringList{"confirm: Effacer la liste des Hosts saisie?"});
        QCOMPARE(hostItems(*window), itemsAfter);
        // Clearing the list leaves the typed text in the box.
        QCOMPARE(ui->HostEdit->currentText(), QStringLiteral("typed.example"));
        // On "Non" the file is not rewritten and keeps its LF ends; on "Oui" it becomes zero
        // bytes.
        QCOMPARE(readFile(folder->filePath("host.dat")), fileAfter);
    }

    void clearingWhenHostDatCannotBeCreated()
    {
        // The program folder goes away once the window has read host.dat from it.
        QVERIFY(QDir(folder->path()).mkdir("gone"));
        // The program and its host.dat live in a subfolder, so that folder can be removed while
        // the window runs.
        program = folder->filePath("gone/echomir");
        QVERIFY(QFile::copy(folder->filePath("echomir"), program));
        writeFile(folder->filePath("gone/host.dat"), "alpha\n");
        start();
        QVERIFY(QDir(folder->filePath("gone")).removeRecursively());
        dialogs->answerYes = true;
        ui->EffacerlalistedesHosts1->trigger();
        // Index 0 is the confirm box; the creation error follows it.
        QCOMPARE(dialogs->shown.value(1), QStringLiteral("error: Impossible de créer le fichier \"%1\". "
                                                        "Le fichier spécifié est introuvable.")
                                             .arg(folder->filePath("gone/host.dat")));
        // The list is emptied even though the file could not be made.
        QCOMPARE(hostItems(*window), QStringList{});
    }

    // Delete belongs to the window: it clears table and memo even while the caret is in the host box,
    // whose text stays as typed. Records and the host list are left alone.
    void deleteClearsResultsFromTheHostBox_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Delete") << Qt::KeyboardModifiers();
        // The keypad key must act just as the main Delete key does.
        QTest::newRow("keypad Delete") << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }
    void deleteClearsResultsFromTheHostBox()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        writeFile(folder->filePath("host.dat"), "alpha\r\n");
        start();
        // The window must be active for the key to reach the focused line edit.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* results = qobject_cast<ResultsModel*>(ui->ListView->model());
        // Two rows, so that an empty table after the key shows it was cleared.
        results->appendClosingRow();
        results->appendClosingRow();
        ui->DisplayMemo->appendPlainText("Requête envoyée");
        QLineEdit* hostBox = ui->HostEdit->lineEdit();
        hostBox->setFocus();
        hostBox->setText("beta");
        // With the caret after "b", a Delete handled by the line edit would remove "e"; "beta"
        // left whole shows the window took the key.
        hostBox->setCursorPosition(1);
        QTest::keyClick(hostBox, Qt::Key_Delete, modifiers);
        QCOMPARE(ui->ListView->model()->rowCount(), 0);
        QCOMPARE(ui->DisplayMemo->toPlainText(), QString());
        QCOMPARE(hostBox->text(), QStringLiteral("beta"));
        QCOMPARE(hostItems(*window), QStringList{"alpha"});
    }

    // Fichier > Itinéraire... opens the route window for the host box's text, beside the menu's own
    // commands in their order, and the trace starts at once.
    void routeCommandTracesTheHostBoxText()
    {
        // Takes the probes the route tracer sends, so the trace runs without a network.
        FakeEchoSockets sockets;
        writeFile(folder->filePath("host.dat"), "");
        start();
        const QMenu* file = window->findChild<QMenu*>("mFichier");
        QStringList texts;
        for (const QAction* command : file->actions())
            texts << command->text();
        // Empty texts are the menu's separators.
        QCOMPARE(texts, (QStringList{"Ping", "Annuler", "Arrêter", "", "Surveiller plusieurs hôtes...", "Itinéraire...", "", "Quitter"}));
        auto* command = window->findChild<QAction*>("mItineraire");
        QCOMPARE(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
        // The spaces around the address are gone in the route window's title.
        ui->HostEdit->setEditText(" 127.0.0.1 ");
        command->trigger();
        TFormRoute* route = nullptr;
        // The route window is found among the top-level widgets; the last match is kept.
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<TFormRoute*>(shown))
                route = candidate;
        QVERIFY(route);
        QCOMPARE(route->windowTitle(), QStringLiteral("Itinéraire vers 127.0.0.1 - Echomir"));
        QVERIFY(route->isVisible());
        QVERIFY(route->tracer().running());
        // Starting the trace sends one probe for each TTL up to MaxTtl at once.
        QCOMPARE(sockets.sent.size(), qsizetype(RouteTracer::MaxTtl));
        // The route window is held by none of the case's pointers, so it is deleted here.
        delete route;
        QCOMPARE(dialogs->shown, QStringList{});
    }

    // The live chart is a pane of the splitter above the table, hidden until its command shows it; the
    // command's state is kept in the settings for the next window.
    void liveChartCommandShowsThePaneAndIsKept()
    {
        writeFile(folder->filePath("host.dat"), "");
        start();
        auto* chart = window->findChild<QWidget*>("LiveGraph");
        auto* command = window->findChild<QAction*>("mGraphiqueendirect");
        QCOMPARE(chart->accessibleName(), QStringLiteral("Graphique en direct"));
        QCOMPARE(command->text(), QStringLiteral("Graphique en direct"));
        QVERIFY(window->findChild<QMenu*>("mOptions")->actions().contains(command));
        auto* splitter = window->findChild<QSplitter*>("Splitter");
        // The chart pane sits right above the table in the splitter.
        QCOMPARE(splitter->indexOf(chart), splitter->indexOf(ui->ListView) - 1);
        QVERIFY(!command->isChecked() && !chart->isVisible());

        command->trigger();
        QVERIFY(command->isChecked() && chart->isVisible());
        // QTRY, as the splitter gives the shown pane its height only after layout.
        QTRY_VERIFY(chart->height() > 0);
        QVERIFY(ui->ListView->height() > 0 && ui->DisplayMemo->height() > 0);
        QCOMPARE(store().value("chart").toString(), QStringLiteral("1"));
        // A second window in the same case; init empties the store again, so "chart" is set back
        // by hand before start.
        cleanup();
        init();
        store().setValue("chart", "1");
        writeFile(folder->filePath("host.dat"), "");
        start();
        chart = window->findChild<QWidget*>("LiveGraph");
        command = window->findChild<QAction*>("mGraphiqueendirect");
        QVERIFY(command->isChecked() && chart->isVisible());
        command->trigger();
        QVERIFY(!command->isChecked() && !chart->isVisible());
        // Unchecking writes "0", not an absent value.
        QCOMPARE(store().value("chart").toString(), QStringLiteral("0"));
        QCOMPARE(dialogs->shown, QStringList{});
    }

    void menusShowFrenchKeyNames()
    {
        start();
        // NativeText gives the key names as the French translations spell them.
        QCOMPARE(ui->mAnnuler->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Suppr"));
        QCOMPARE(ui->mEffacerlesresultats->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Suppr"));
    }

    void statusPanelShowsTheHint()
    {
        writeFile(folder->filePath("host.dat"), "");
        start();
        QMenu* menu = highlight("mOptions", "mInformationslocales");
        // Hint texts keep their leading space.
        QCOMPARE(statusPanel()->text(), QStringLiteral(" Affiche les infos réseau de la station locale"));
        // The one panel reaches the bar's right edge: the hint is not cut at the panel's 200 pixels.
        QVERIFY(statusPanel()->contentsRect().width()
                >= statusPanel()->fontMetrics().horizontalAdvance(statusPanel()->text()));
        menu->close();
        QTest::mouseMove(ui->PingButton);
        // The button's hint arrives only once the move event has been handled.
        QTRY_COMPARE(statusPanel()->text(), QStringLiteral(" Ping"));
        // The pointer leaves for the table, which has no hint.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(ui->PingButton, &leave);
        QCOMPARE(statusPanel()->text(), QStringLiteral(" "));
    }

    // Once the window is created every tooltip shows in a TMyHint, white on the active caption colour,
    // after 500 ms and for 2500 ms; a click puts it away.
    void hintsShowInTheHintWindow()
    {
        start();
        const QStyle* style = QApplication::style();
        QCOMPARE(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
        QCOMPARE(style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 2500);

        QWidget* button = ui->SpinEdit;
        // Sending the help event directly skips the wake-up delay checked above.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QVERIFY(QCoreApplication::sendEvent(button, &help));
        TMyHint* hint = shownHint();
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("Nombre de passes"));
        // The hint's background is compared with the active Highlight colour of the application
        // palette.
        QCOMPARE(hint->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Active, QPalette::Highlight));
        // A click on the table's viewport must put the hint away.
        QTest::mouseClick(ui->ListView->viewport(), Qt::LeftButton);
        QVERIFY(!shownHint());
    }

private:
    // The first visible TMyHint among the top-level widgets, or null when none shows.
    static TMyHint* shownHint()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* hint = qobject_cast<TMyHint*>(widget); hint && hint->isVisible())
                return hint;
        return nullptr;
    }

    QLabel* statusPanel() const { return window->findChild<QLabel*>("StatusPanel"); }

    // The override is in place before programPaths() is called, so the window's paths come from
    // the copy in this case's folder.
    void start()
    {
        running = std::make_unique<ProgramFileOverride>(program);
        window = std::make_unique<TFormMain>(programPaths());
        // Made after the window, whose controls it gives the cases by name.
        ui = std::make_unique<MainForm>(*window);
        window->show();
    }

    // Opens the menu with the item highlighted; the menu stays open until closed.
    QMenu* highlight(const char* menuName, const char* actionName)
    {
        auto* menu = window->findChild<QMenu*>(menuName);
        auto* action = window->findChild<QAction*>(actionName);
        // Opened at the screen's corner; making the item active is what sends its hint to the
        // status panel.
        menu->popup(QPoint(0, 0));
        menu->setActiveAction(action);
        return menu;
    }

    // A new folder per case, made in init and released last in cleanup.
    std::unique_ptr<QTemporaryDir> folder;
    // A case may point this elsewhere before start, as clearingWhenHostDatCannotBeCreated does.
    QString program;
    std::unique_ptr<DialogRecorder> dialogs; // no message box ever waits for an answer
    // These three are set only by start and stay null until it runs.
    std::unique_ptr<ProgramFileOverride> running;
    std::unique_ptr<TFormMain> window;
    std::unique_ptr<MainForm> ui;
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
