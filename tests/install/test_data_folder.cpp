// Where an installed copy keeps each user's host.dat and logs/: the user's data folder, laid out on
// first start, and never at the cost of anything the user already has there.

#include "platform/DataFolder.h"
#include "platform/FileSystem.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Root may write anywhere, so a case about permissions runs as the unprivileged user "nobody", keeping
// root as the saved identity to come back to.
class AsOrdinaryUser {
public:
    // Acts only when the effective user is root. The group is changed first, because once the
    // effective user is no longer root the process can no longer change its groups. The saved IDs
    // stay 0, which is what lets the destructor regain root. switched_ becomes true only if both
    // calls succeed.
    AsOrdinaryUser()
    {
        if (::geteuid() == 0)
            switched_ = ::setresgid(65534, 65534, 0) == 0 && ::setresuid(65534, 65534, 0) == 0;
    }
    // Restores in the opposite order: the user first, because regaining root is what permits the
    // group to be set back. The results are discarded, since a destructor has nowhere to report
    // them.
    ~AsOrdinaryUser()
    {
        if (switched_) {
            [[maybe_unused]] const int user = ::setresuid(0, 0, 0);
            [[maybe_unused]] const int group = ::setresgid(0, 0, 0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool switched_ = false;
};

// An installed program folder (marker, sounds, help) and a home of its own.
struct Installation {
    // Members are initialised in declaration order, so root exists before the paths below are
    // derived from it, and every path lies inside the temporary directory that goes away with the
    // Installation.
    QTemporaryDir root;
    QString program = root.filePath("usr/lib/echomir/");
    QString home = root.filePath("home");
    // Ends in a slash so file names can be appended directly. The tests compare choice.folder to
    // this text exactly.
    QString data = home + "/.local/share/Ambrevo/Echomir/";

    // Each installed file holds its own name as content, so reading it through a link shows which
    // file the link leads to.
    Installation()
    {
        QDir().mkpath(program + "help");
        QDir().mkpath(home);
        for (const char* name : {"installed-system-wide", "start.wav", "stop.wav", "Echomr.chm", "help/index.html"})
            writeFile(program + name, name);
    }

    // Starts as if from the installed folder with this test's own home, and returns the chosen
    // folder together with any error text.
    platform::ProgramFolderChoice start() const { return platform::chooseProgramFolder(program, {}, home); }
};

} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void userDataFolderFollowsXdgDataHome_data()
    {
        QTest::addColumn<QString>("xdgDataHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << "/srv/data/" << "/srv/data/Ambrevo/Echomir/";
        QTest::newRow("unset") << "" << "/home/ana/.local/share/Ambrevo/Echomir/";
        // A relative value is treated like an unset one, falling back to
        // .local/share/Ambrevo/Echomir under the given home.
        QTest::newRow("relative, so ignored") << "data" << "/home/ana/.local/share/Ambrevo/Echomir/";
    }
    void userDataFolderFollowsXdgDataHome()
    {
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expected);
        QCOMPARE(platform::userDataFolder(xdgDataHome, "/home/ana"), expected);
    }

    void withoutTheMarkerTheProgramFolderIsUsedAsItIs()
    {
        Installation installation;
        QVERIFY(QFile::remove(installation.program + "installed-system-wide"));
        const platform::ProgramFolderChoice choice = installation.start();
        QCOMPARE(choice.folder, installation.program);
        QCOMPARE(choice.error, QString());
        // Without the marker nothing is created in the home, hidden entries included, and no logs
        // folder or history appears in the program folder.
        QVERIFY(QDir(installation.home).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(!QFileInfo::exists(installation.program + "logs"));
        QVERIFY(!QFileInfo::exists(installation.program + "host.dat"));
    }

    void firstStartLaysOutTheDataFolderAndLaterStartsKeepTheUsersFiles()
    {
        Installation installation;
        platform::ProgramFolderChoice choice = installation.start();
        QCOMPARE(choice.folder, installation.data);
        QCOMPARE(choice.error, QString());
        QVERIFY(QFileInfo(installation.data + "logs").isDir());
        QCOMPARE(readFile(installation.data + "host.dat"), QByteArray());
        // The sounds, the help file and the help folder become symbolic links to the installed
        // ones, not copies, so a file inside the linked help folder reads as the installed
        // content.
        for (const char* name : {"start.wav", "stop.wav", "Echomr.chm", "help"})
            QCOMPARE(QFileInfo(installation.data + name).symLinkTarget(), installation.program + name);
        QCOMPARE(readFile(installation.data + "help/index.html"), QByteArray("help/index.html"));

        // The user's history and a sound of the user's own, put in place of the link.
        writeFile(installation.data + "host.dat", "example.com\r\n");
        QVERIFY(QFile::remove(installation.data + "start.wav"));
        writeFile(installation.data + "start.wav", "mine");
        // A second start must neither empty the history nor put a link back in place of the user's
        // regular file.
        choice = installation.start();
        QCOMPARE(choice.error, QString());
        QCOMPARE(readFile(installation.data + "host.dat"), QByteArray("example.com\r\n"));
        QVERIFY(!QFileInfo(installation.data + "start.wav").isSymLink());
        QCOMPARE(readFile(installation.data + "start.wav"), QByteArray("mine"));
    }

    void whatCannotBeLaidOutIsToldAndTheUsersFilesStay_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("data folder is a file") << "folder-is-file"
                                               << "Impossible de créer le dossier \"<data>\" : il existe déjà et n'est pas un dossier.";
        QTest::newRow("read-only home") << "read-only-home" << "Impossible de créer le dossier \"<home>/.local\". Accès refusé.";
        QTest::newRow("link that leads nowhere") << "dangling-link"
                                                 << "Le lien \"<data>/stop.wav\" ne mène à aucun fichier ; il est laissé tel quel.";
        QTest::newRow("history not writable") << "read-only-history"
                                              << "Le fichier \"<data>/host.dat\" n'est pas accessible en écriture : les hosts "
                                                 "saisis n'y seront pas enregistrés. Accès refusé.";
    }
    void whatCannotBeLaidOutIsToldAndTheUsersFilesStay()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // Declared before the Installation, so the temporary files are created by the unprivileged
        // user and are removed before root is restored.
        AsOrdinaryUser ordinaryUser;
        Installation installation;
        // cleanPath drops the trailing slash, which matches how the expected messages print the
        // data folder.
        const QString data = QDir::cleanPath(installation.data);
        if (fault == "folder-is-file") {
            QVERIFY(QDir().mkpath(QFileInfo(data).path()));
            writeFile(data, "the user's");
        } else if (fault == "read-only-home") {
            QVERIFY(QFile::setPermissions(installation.home, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            QVERIFY(QDir().mkpath(data + "/logs"));
            writeFile(data + "/host.dat", "the user's");
            if (fault == "dangling-link")
                QVERIFY(QFile::link(installation.root.filePath("gone.wav"), data + "/stop.wav"));
            else
                QVERIFY(QFile::setPermissions(data + "/host.dat", QFile::ReadOwner));
        }

        const platform::ProgramFolderChoice choice = installation.start();
        // The data folder is chosen even when laying it out fails; the failure shows only in
        // choice.error.
        QCOMPARE(choice.folder, installation.data);
        QCOMPARE(choice.error, message.replace("<data>", data).replace("<home>", installation.home));

        // In every row, whatever the user already had (a file, the absent .local, or the history)
        // must be left exactly as it was.
        if (fault == "folder-is-file")
            QCOMPARE(readFile(data), QByteArray("the user's"));
        else if (fault == "read-only-home")
            QVERIFY(!QFileInfo::exists(installation.home + "/.local"));
        else
            QCOMPARE(readFile(data + "/host.dat"), QByteArray("the user's"));
        if (fault == "dangling-link")
            QCOMPARE(QFileInfo(data + "/stop.wav").symLinkTarget(), installation.root.filePath("gone.wav"));
        // Gives the home back the write permission that the read-only-home row took away, before
        // the temporary tree is removed at the end of the scope.
        QFile::setPermissions(installation.home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The history is saved by replacing the file; one that its owner made read-only stays as it is.
    void readOnlyHistoryIsNeverReplaced()
    {
        AsOrdinaryUser ordinaryUser;
        QTemporaryDir folder;
        const QString history = folder.filePath("host.dat");
        writeFile(history, "the user's");
        QVERIFY(QFile::setPermissions(history, QFile::ReadOwner));
        // The refusal comes back as the errno value EACCES, and the file's contents stay as they
        // were.
        QCOMPARE(platform::replaceFileAtomically(history, "127.0.0.1\r\n"), EACCES);
        QCOMPARE(readFile(history), QByteArray("the user's"));
        // No temporary file, hidden or not, is left beside the history after the refused
        // replacement.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"host.dat"});
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "test_data_folder.moc"
