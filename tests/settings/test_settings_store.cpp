#include "settings/UnitReg.h"
#include "support/ErrorOf.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

namespace {

QString storeFile()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Ambrevo", "Echomir").fileName();
}

QString read(const char* name)
{
    return ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QString::fromLatin1(name));
}

void write(const char* name, const QString& value)
{
    WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QString::fromLatin1(name), value);
}

// Writes the store's file as another program (or a hand edit) would.
void writeStoreFile(const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(storeFile()).path());
    QFile file(storeFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QFile::remove(storeFile());
        QDir(QFileInfo(storeFile()).path()).removeRecursively();
        QFile::remove(QFileInfo(storeFile()).path());
    }

    void missingKeyOrValueReadsEmpty()
    {
        QCOMPARE(read("flag"), QString());
        write("sound", "0");
        QCOMPARE(read("flag"), QString());
        QCOMPARE(read("sound"), QStringLiteral("0"));
    }

    // Values are text and come back exactly as written, whatever they hold.
    void textRoundTrips()
    {
        for (const QString& value : {QStringLiteral("1"), QStringLiteral(" 1 "), QStringLiteral("a=b;c"),
                                     QStringLiteral("true"), QStringLiteral("2.5"), QStringLiteral("1, 0"),
                                     QStringLiteral("@Variant(x)"), QString()}) {
            write("graph", value);
            QCOMPARE(read("graph"), value);
        }
    }

    // Each read opens the store afresh: a change made later by another copy of the program is seen at
    // the next read, even one that keeps the file's size.
    void anotherWriterIsSeenAtTheNextRead()
    {
        write("sound", "1");
        QCOMPARE(read("sound"), QStringLiteral("1"));
        const QDateTime written = QFileInfo(storeFile()).lastModified();
        writeStoreFile("[General]\nsound=0\n");
        QFile file(storeFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written.addSecs(1), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(read("sound"), QStringLiteral("0"));
    }

    void nonStringValueIsATypeError_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("integer, as a REG_DWORD") << QByteArray("sound=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)");
        QTest::newRow("list") << QByteArray("sound=1, 0");
        QTest::newRow("bytes") << QByteArray("sound=@ByteArray(1)");
    }
    void nonStringValueIsATypeError()
    {
        QFETCH(QByteArray, line);
        writeStoreFile("[General]\n" + line + "\ngraph=3\n");
        QCOMPARE(errorOf([] { read("sound"); }), QStringLiteral("Type de données incorrect pour 'sound'"));
        QCOMPARE(read("graph"), QStringLiteral("3"));
    }

    // The store's own values keep their type error (above); a setting added beside them falls back to
    // its reader's default, without an error box at every start.
    void addedSettingOfAnotherTypeReadsAsMissing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("continu, a list") << QByteArray("continu") << QByteArray("1, 1");
        QTest::newRow("chart, a number") << QByteArray("chart") << QByteArray("@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)");
        QTest::newRow("protocole, bytes") << QByteArray("protocole") << QByteArray("@ByteArray(6)");
        QTest::newRow("an alert rule, a list") << QByteArray("alerte_pertes_n") << QByteArray("5, 6");
    }
    void addedSettingOfAnotherTypeReadsAsMissing()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        writeStoreFile("[General]\n" + name + "=" + value + "\nflag=1, 1\n");
        QCOMPARE(errorOf([&] { QCOMPARE(read(name.constData()), QString()); }), QString());
        QCOMPARE(errorOf([] { read("flag"); }), QStringLiteral("Type de données incorrect pour 'flag'"));
    }

    void refusedWriteIsAnError()
    {
        // The store's folder cannot be made: a file stands in its place.
        const QString folder = QFileInfo(storeFile()).path();
        QDir().mkpath(QFileInfo(folder).path());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(errorOf([] { write("graph", "1"); }), QStringLiteral("Echec à la définition des données pour 'graph'"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
