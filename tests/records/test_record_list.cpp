/*
 * Qt Test cases for the record list window (TFormList), run against a fresh temporary logs folder
 * for each test. They cover listing record files, refilling, confirmed deletion, blocked and
 * failed deletion, opening a record in the graph window, mouse, keyboard and accessibility
 * behaviour, and CSV export. init builds a DialogRecorder, a TFormGraph and a TFormList, and
 * points the globals FormGraph and FormList at them; cleanup clears those globals before deleting.
 * Dialogs are checked as recorded "kind: text" strings, and their answers come from the recorder's
 * answerYes and saveAnswer fields. ReadOnlyFolder replaces the platform FolderListing service only
 * while an instance exists.
 */
#include "app/UnitMain.h"
#include "platform/FolderListing.h"
#include "platform/Service.h"
#include "records/UnitGraph.h"
#include "records/RecordWriter.h"
#include "records/UnitList.h"
#include "support/DialogRecorder.h"
#include "widgets/HeaderBand.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <optional>

// The record list window over a logs folder of its own.
// The system's folder operations, but a deletion refused as in a folder the user cannot write.
class ReadOnlyFolder : public platform::FolderListing {
public:
    // Building override_ from this object hands it to platform::Service as the FolderListing in
    // use for as long as the object lives; every call except deleteFile forwards to the system
    // implementation.
    ReadOnlyFolder() : override_(*this) {}
    QStringList entries(const QString& folder, const QString& pattern) override { return real().entries(folder, pattern); }
    // Returns the errno code for access denied, which the list reports as "Accès refusé." in its
    // error box.
    int deleteFile(const QString&) override { return EACCES; }
    bool fileExists(const QString& path) override { return real().fileExists(path); }
    int setCurrentFolder(const QString& folder) override { return real().setCurrentFolder(folder); }

private:
    // Forwarding through realService reaches the system operations rather than this object, so the
    // forwarded calls do not come back here.
    static platform::FolderListing& real() { return platform::realService<platform::FolderListing>(); }
    platform::Service<platform::FolderListing>::Override override_;
};

class TestRecordList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsEveryRecordEntryInNameOrder();
    void shownAgainWhileOnScreenKeepsItsList();
    void deletesOnlyAfterYes_data();
    void deletesOnlyAfterYes();
    void deletingTheOnlyRecordEmptiesTheList();
    void recordOfARunInProgressIsNotDeleted();
    void deletingWithNothingListedAsksAndDoesNothing();
    void missingLogsFolderKeepsWhatWasListed();
    void rightClickKeepsTheSelection();
    void doubleClickOpensTheSelectedRecord();
    void doubleClickOnAnEmptyListOpensNoRecord();
    void mainWindowCommandsShowTheList();
    void popupIsReachableAndOpensFromTheKeyboard();
    void exportsTheSelectedRecord();

private:
    void writeFile(const QString& name, const QByteArray& contents);
    QStringList lines() const;
    QStringList files() const;
    int selectedRow() const;
    // ListBoxLog holds the readable lines and ListBoxFile holds the full paths in the same row
    // order; the tests expect the path list to stay hidden.
    QListWidget* listBoxLog() const { return list->findChild<QListWidget*>(QStringLiteral("ListBoxLog")); }
    QListWidget* listBoxFile() const { return list->findChild<QListWidget*>(QStringLiteral("ListBoxFile")); }
    // Opens the graph window through the list and returns what its header showed.
    QString openedTitle(const std::function<void()>& opener);

    // Each is created in init and deleted in cleanup, so every test function starts from an empty
    // folder and new windows.
    QTemporaryDir* folder = nullptr;
    DialogRecorder* dialogs = nullptr;
    TFormGraph* graph = nullptr;
    TFormList* list = nullptr;
};

// The folder this test hands the record list.
QString LogsFolder;

const QByteArray Complete = "[Passes]\r\ndate=25/12/2003 14:05:09\r\nnb=1\r\nrtt1=12\r\ndomaine=host.example\r\n"
                            "ip=192.0.2.10\r\noctets=56\r\n";

void TestRecordList::init()
{
    folder = new QTemporaryDir;
    // The trailing slash lets paths be built by plain concatenation, as in the expected file
    // lists, and matches the current-folder check in the listing test.
    LogsFolder = folder->path() + QLatin1Char('/');
    dialogs = new DialogRecorder;
    graph = new TFormGraph;
    // The globals are set so that code reaching the windows through them, such as the main
    // window's commands, finds the ones this test owns.
    FormGraph = graph;
    list = new TFormList(LogsFolder);
    FormList = list;
}

void TestRecordList::cleanup()
{
    // The globals are cleared before the windows are deleted so that nothing can reach a deleted
    // window through them.
    FormList = nullptr;
    FormGraph = nullptr;
    delete list;
    delete graph;
    delete dialogs;
    delete folder;
}

void TestRecordList::writeFile(const QString& name, const QByteArray& contents)
{
    QFile file(LogsFolder + name);
    // A failed or short write aborts the whole run, because every later check depends on the file
    // being there.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(name));
}

QStringList TestRecordList::lines() const
{
    QStringList texts;
    for (int i = 0; i < listBoxLog()->count(); ++i)
        texts << listBoxLog()->item(i)->text();
    return texts;
}

QStringList TestRecordList::files() const
{
    QStringList texts;
    for (int i = 0; i < listBoxFile()->count(); ++i)
        texts << listBoxFile()->item(i)->text();
    return texts;
}

int TestRecordList::selectedRow() const
{
    const QList<QListWidgetItem*> selected = listBoxLog()->selectedItems();
    // Returns -1 when nothing is selected, as after the only record is deleted.
    return selected.isEmpty() ? -1 : listBoxLog()->row(selected.first());
}

QString TestRecordList::openedTitle(const std::function<void()>& opener)
{
    QString shownTitle;
    QString shownFile;
    // The zero timer runs only when an event loop turns. If the opener shows the graph window
    // modally, the timer fires while that window is open, reads the header title and GraphFile,
    // and closes the window so the opener returns.
    QTimer::singleShot(0, graph, [&] {
        shownTitle = graph->findChild<HeaderBand*>(QStringLiteral("JvgWizardHeader"))->Title();
        shownFile = GraphFile;
        graph->close();
    });
    opener();
    // The list hides while the record shows, and lets go of the record once the graph window closed.
    [&] {
        QVERIFY(!list->isVisible());
        QVERIFY(GraphFile.isEmpty() && GraphTitle.isEmpty());
    }();
    // The result reads "file|title"; when nothing was read, both sides are empty and the result is
    // "|".
    return shownFile + QLatin1Char('|') + shownTitle;
}

// The listing keeps hidden files and folders, and it matches the .ecr suffix in any case, but it
// skips notes.txt and a.ecr.bak. It sorts without regard to case, so Z.ECR comes after x.ecr and
// y.ecr even though 'Z' precedes 'x' in ASCII. Missing fields show as 0; an empty domaine leaves
// two spaces after the dash; an unreadable file and a folder both read "0 - 0 (0)".
void TestRecordList::listsEveryRecordEntryInNameOrder()
{
    writeFile(QStringLiteral("2003-12-25 (14,05,09).ecr"), Complete);
    writeFile(QStringLiteral("2003-12-26 (10,00,00).ecr"),
              "[Passes]\r\ndate=26/12/2003 10:00:00\r\nnb=0\r\ndomaine=\r\nip=192.0.2.11\r\noctets=56\r\n");
    writeFile(QStringLiteral("2003-12-27 (08,00,00).ecr"), "[Passes]\r\ndate=27/12/2003\r\nnb=5\r\nrtt1=3\r\n");
    writeFile(QStringLiteral(".2003-12-28 (09,00,00).ecr"), Complete);
    writeFile(QStringLiteral("x.ecr"), "not a record\r\n");
    writeFile(QStringLiteral("Z.ECR"), Complete);
    writeFile(QStringLiteral("notes.txt"), Complete);
    writeFile(QStringLiteral("a.ecr.bak"), Complete);
    QVERIFY(QDir(LogsFolder).mkdir(QStringLiteral("y.ecr")));

    list->show();
    QCOMPARE(lines(), (QStringList{
                          "25/12/2003 14:05:09 - host.example (192.0.2.10)", // hidden, first by name
                          "25/12/2003 14:05:09 - host.example (192.0.2.10)",
                          "26/12/2003 10:00:00 -  (192.0.2.11)",
                          "27/12/2003 - 0 (0)",
                          "0 - 0 (0)",
                          "0 - 0 (0)",
                          "25/12/2003 14:05:09 - host.example (192.0.2.10)",
                      }));
    QCOMPARE(files(), (QStringList{
                          LogsFolder + ".2003-12-28 (09,00,00).ecr",
                          LogsFolder + "2003-12-25 (14,05,09).ecr",
                          LogsFolder + "2003-12-26 (10,00,00).ecr",
                          LogsFolder + "2003-12-27 (08,00,00).ecr",
                          LogsFolder + "x.ecr",
                          LogsFolder + "y.ecr",
                          LogsFolder + "Z.ECR",
                      }));
    QCOMPARE(selectedRow(), 0);
    QCOMPARE(QDir::currentPath() + QLatin1Char('/'), LogsFolder);
    QVERIFY(!listBoxFile()->isVisible());
    QVERIFY(dialogs->shown.isEmpty());
}

// Showing a window that is already visible neither rereads the folder nor moves the selection.
// Only a show after hide refills the list, which then selects row 0.
void TestRecordList::shownAgainWhileOnScreenKeepsItsList()
{
    writeFile(QStringLiteral("a.ecr"), Complete);
    writeFile(QStringLiteral("b.ecr"), Complete);
    list->show();
    listBoxLog()->setCurrentRow(1);
    writeFile(QStringLiteral("c.ecr"), Complete);

    list->show();
    QCOMPARE(lines().size(), 2);
    QCOMPARE(selectedRow(), 1);

    // Hidden and shown again: filled anew.
    list->hide();
    list->show();
    QCOMPARE(lines().size(), 3);
    QCOMPARE(selectedRow(), 0);
}

// The %1 in the expected texts is replaced by LogsFolder in the test. The row "Oui on a folder"
// targets y.ecr, which is a folder, so the deletion fails with the same message as a refused one.
void TestRecordList::deletesOnlyAfterYes_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("remaining");

    const QString question = QStringLiteral("confirm: Etes vous certain de vouloir éffacer cet enregistrement?");
    QTest::newRow("Non") << "b.ecr" << false << false << QStringList{question}
                         << QStringList{"a.ecr", "b.ecr", "y.ecr"};
    QTest::newRow("Oui") << "b.ecr" << true << false
                         << QStringList{question, "information: Fichier log %1b.ecr éffacé!"}
                         << QStringList{"a.ecr", "y.ecr"};
    // A refused deletion says why in the error box, and the record stays listed.
    QTest::newRow("Oui on a folder")
        << "y.ecr" << true << false
        << QStringList{question, "error: Impossible de supprimer le fichier \"%1y.ecr\". Accès refusé."}
        << QStringList{"a.ecr", "b.ecr", "y.ecr"};
    QTest::newRow("Oui in a folder the user cannot write")
        << "b.ecr" << true << true
        << QStringList{question, "error: Impossible de supprimer le fichier \"%1b.ecr\". Accès refusé."}
        << QStringList{"a.ecr", "b.ecr", "y.ecr"};
}

void TestRecordList::deletesOnlyAfterYes()
{
    QFETCH(QString, selected);
    QFETCH(bool, answerYes);
    QFETCH(bool, readOnlyFolder);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, remaining);
    writeFile(QStringLiteral("a.ecr"), Complete);
    writeFile(QStringLiteral("b.ecr"), Complete);
    QVERIFY(QDir(LogsFolder).mkdir(QStringLiteral("y.ecr")));
    list->show();
    // The row is found through the path list, because the readable lines of a.ecr and b.ecr are
    // identical.
    listBoxLog()->setCurrentRow(static_cast<int>(files().indexOf(LogsFolder + selected)));
    dialogs->answerYes = answerYes;
    // The refusing service is put in place after the list is shown and lives until the test ends,
    // so only the deletion meets it.
    std::optional<ReadOnlyFolder> refusing;
    if (readOnlyFolder)
        refusing.emplace();

    list->pSupprimerlalog->trigger();

    for (QString& text : shown)
        text = text.arg(LogsFolder);
    QCOMPARE(dialogs->shown, shown);
    // The confirmation must have offered Yes as its default answer, according to the recorder.
    QVERIFY(dialogs->lastConfirmYesWasDefault);
    QStringList expectedFiles;
    for (const QString& name : remaining)
        expectedFiles << LogsFolder + name;
    QCOMPARE(files(), expectedFiles);
    // The folder on disk is checked as well as the list, and both must hold the same names in the
    // same order.
    QCOMPARE(QDir(LogsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), remaining);
    // The readable lines and the paths must stay the same length after a deletion or a refusal.
    QCOMPARE(lines().size(), files().size());
}

// After the last row is removed, the list is left empty, with nothing selected, and the deletion
// is reported as on any other record.
void TestRecordList::deletingTheOnlyRecordEmptiesTheList()
{
    writeFile(QStringLiteral("only.ecr"), Complete);
    list->show();
    dialogs->answerYes = true;
    list->pSupprimerlalog->trigger();
    QCOMPARE(dialogs->shown.last(), QStringLiteral("information: Fichier log %1only.ecr éffacé!").arg(LogsFolder));
    QCOMPARE(lines(), QStringList{});
    QCOMPARE(files(), QStringList{});
    QCOMPARE(selectedRow(), -1);
}

// Deleted under its run, the record would be made again at the run's next value without what the run
// wrote so far; once the run is over it can go.
void TestRecordList::recordOfARunInProgressIsNotDeleted()
{
    const QString name = QStringLiteral("2003-12-25 (14,05,09).ecr");
    dialogs->answerYes = true;
    {
        // While run is in scope, its record counts as one of a ping still running.
        RecordWriter run(LogsFolder, QDateTime(QDate(2003, 12, 25), QTime(14, 5, 9)));
        run.runStarted(QStringLiteral("25/12/2003 14:05:09"), 3);
        run.passAnswered(1, 12);
        // The same record named another way by the list's own folder text.
        FormList = nullptr;
        delete list;
        // Given "./" in its folder text, the list names the record by a different string from the
        // writer's, and it must still see that they are the same file.
        list = new TFormList(LogsFolder + QStringLiteral("./"));
        FormList = list;
        list->show();
        QCOMPARE(lines().size(), 1);
        list->pSupprimerlalog->trigger();
        // The error appears on its own, with no confirmation asked first, and it spells the path
        // with the "./" the list was given.
        QCOMPARE(dialogs->shown, QStringList{QStringLiteral("error: Le fichier log %1./%2 est celui d'un ping en cours : "
                                                            "il ne peut pas être éffacé avant la fin du ping.")
                                                 .arg(LogsFolder, name)});
        QVERIFY(QFile::exists(LogsFolder + name));
        QCOMPARE(lines().size(), 1);
    }
    dialogs->shown.clear();
    // With the writer gone, deletion goes ahead: the confirmation and the information message make
    // two dialogs, and the file is removed.
    list->pSupprimerlalog->trigger();
    QCOMPARE(dialogs->shown.size(), 2);
    QVERIFY(!QFile::exists(LogsFolder + name));
}

// With nothing listed, the confirmation is still asked, but a Yes removes nothing and brings no
// further message.
void TestRecordList::deletingWithNothingListedAsksAndDoesNothing()
{
    list->show();
    dialogs->answerYes = true;
    list->pSupprimerlalog->trigger();
    QCOMPARE(dialogs->shown,
             QStringList{QStringLiteral("confirm: Etes vous certain de vouloir éffacer cet enregistrement?")});
    QCOMPARE(lines(), QStringList{});
}

void TestRecordList::missingLogsFolderKeepsWhatWasListed()
{
    writeFile(QStringLiteral("a.ecr"), Complete);
    list->show();
    list->hide();
    const QString listed = LogsFolder;
    // The folder is removed while the list is hidden, so the next show has to reread a folder that
    // no longer exists.
    QVERIFY(QDir(LogsFolder).removeRecursively());

    list->show();
    // The failed reread shows one error, leaves the window open, and keeps the entries listed
    // before.
    QCOMPARE(dialogs->shown, QStringList{QStringLiteral("error: Fichier introuvable.")});
    QVERIFY(list->isVisible());
    QCOMPARE(files(), QStringList{listed + "a.ecr"});
    QCOMPARE(lines().size(), 1);
}

void TestRecordList::rightClickKeepsTheSelection()
{
    writeFile(QStringLiteral("a.ecr"), Complete);
    writeFile(QStringLiteral("b.ecr"), Complete);
    list->show();
    const QPoint second = listBoxLog()->visualItemRect(listBoxLog()->item(1)).center();
    // A right-click on the second line opens no selection change; row 0, chosen by the show, stays
    // selected until the left-click.
    QTest::mouseClick(listBoxLog()->viewport(), Qt::RightButton, {}, second);
    QCOMPARE(selectedRow(), 0);
    QTest::mouseClick(listBoxLog()->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(selectedRow(), 1);
}

void TestRecordList::doubleClickOpensTheSelectedRecord()
{
    writeFile(QStringLiteral("a.ecr"), Complete);
    writeFile(QStringLiteral("b.ecr"),
              "[Passes]\r\ndate=26/12/2003 10:00:00\r\nnb=0\r\ndomaine=\r\nip=192.0.2.11\r\noctets=56\r\n");
    list->show();
    listBoxLog()->setCurrentRow(1);
    const QString second = LogsFolder + "b.ecr|26/12/2003 10:00:00 -  (192.0.2.11)";

    // Below the last line, on no line at all: the selected record opens.
    const QPoint below(5, listBoxLog()->viewport()->height() - 3);
    QCOMPARE(openedTitle([&] { QTest::mouseDClick(listBoxLog()->viewport(), Qt::LeftButton, {}, below); }), second);

    list->show();
    listBoxLog()->setCurrentRow(1);
    // The "Voir la log" action opens the same selected record as the double-click. The list is
    // shown again first because opening a record hides it.
    QCOMPARE(openedTitle([&] { list->pVoirlalog->trigger(); }), second);
}

void TestRecordList::doubleClickOnAnEmptyListOpensNoRecord()
{
    list->show();
    // With no record listed, the view action gives an empty file and title and shows no dialog.
    QCOMPARE(openedTitle([&] { list->pVoirlalog->trigger(); }), QStringLiteral("|"));
    QVERIFY(dialogs->shown.isEmpty());
}

// Both the menu command and the toolbar button show the list, without refilling one already shown.
void TestRecordList::mainWindowCommandsShowTheList()
{
    TFormMain main(programPaths());
    // Dialogs shown while the main window is built are cleared, so only what follows is checked.
    dialogs->shown.clear();
    writeFile(QStringLiteral("a.ecr"), Complete);
    main.findChild<QAction*>(QStringLiteral("mGraphique"))->trigger();
    QVERIFY(list->isVisible());
    QCOMPARE(lines().size(), 1);

    writeFile(QStringLiteral("b.ecr"), Complete);
    QTest::mouseClick(main.findChild<QToolButton*>(QStringLiteral("GraphButton")), Qt::LeftButton);
    // The toolbar button does not reread a list that is already visible, so b.ecr is missing until
    // the list is hidden and shown again.
    QCOMPARE(lines().size(), 1);
    list->hide();
    QTest::mouseClick(main.findChild<QToolButton*>(QStringLiteral("GraphButton")), Qt::LeftButton);
    QVERIFY(list->isVisible());
    QCOMPARE(lines().size(), 2);
    QVERIFY(dialogs->shown.isEmpty());
}


// Screen readers find the pop-up menu and its items by name; the Menu key and Shift+F10 open it on
// the selected line.
void TestRecordList::popupIsReachableAndOpensFromTheKeyboard()
{
    writeFile(QStringLiteral("a.ecr"), Complete);
    writeFile(QStringLiteral("b.ecr"), Complete);
    list->show();
    // Waiting for the window to be exposed lets key presses and screen positions act on a real
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(list));
    QMenu* menu = list->PopupMenu;

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Menu des logs"));
    QStringList items;
    for (int i = 0; i < face->childCount(); ++i)
        items << face->child(i)->text(QAccessible::Name);
    QCOMPARE(items, (QStringList{"Voir la log", "Supprimer la log", "Exporter en CSV..."}));

    listBoxLog()->setCurrentRow(1);
    const QRect line = listBoxLog()->visualItemRect(listBoxLog()->item(1));
    // Both the Menu key and Shift+F10 must open the menu at the bottom-left corner of the selected
    // line, mapped to screen coordinates. QTRY_VERIFY waits for the popup, and each menu is hidden
    // before the next key is tried.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
        QTest::keyClick(listBoxLog(), key.key(), key.keyboardModifiers());
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), listBoxLog()->viewport()->mapToGlobal(line.bottomLeft()));
        menu->hide();
    }
    // Opening the menu from the keyboard leaves the selection on the line it opened at.
    QCOMPARE(selectedRow(), 1);
}

void TestRecordList::exportsTheSelectedRecord()
{
    writeFile(QStringLiteral("2003-12-25 (14,05,09).ecr"), Complete);
    list->show();
    QTemporaryDir exports;
    // The recorder answers the save dialog with this path inside a second temporary folder.
    dialogs->saveAnswer = exports.filePath(QStringLiteral("x.csv"));
    list->pExporter->trigger();
    QFile saved(dialogs->saveAnswer);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The export writes a header row and then one semicolon-separated row per pass, with CRLF line
    // ends. Pass 1 has an RTT of 12 and an empty loss column, followed by the record's date,
    // domaine, ip and octets.
    QCOMPARE(saved.readAll(), QByteArray("\xEF\xBB\xBFPasse;RTT (ms);Perte;Date;Domaine;Adresse IP;Octets\r\n"
                                         "1;12;;25/12/2003 14:05:09;host.example;192.0.2.10;56\r\n"));
    // The closing message names a file that takes the record's base name with a .csv suffix, not
    // the name x.csv given to the save dialog.
    QVERIFY(dialogs->shown.last().endsWith(QStringLiteral("/2003-12-25 (14,05,09).csv")));
}

// QTEST_MAIN supplies main, which creates the application object and runs every private slot. The
// .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestRecordList)
#include "test_record_list.moc"
