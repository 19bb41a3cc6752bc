#include "app/UnitMain.h"
#include "platform/FileSystem.h"
#include "records/RecordFile.h"
#include "settings/UnitReg.h"
#include "support/DialogRecorder.h"
#include "support/MainForm.h"
#include "support/NetHarness.h"

#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// A whole run with the real echo engine, resolver and clock, against the test host of the harness:
// from the Ping command to the record file and the host history.
class TestRunNetwork : public QObject {
    Q_OBJECT

private slots:
    void testThreePassesAgainstANamedHostThatAnswersLate()
    {
        TestHosts hosts;
        if (!hosts.available())
            QSKIP(qPrintable(hosts.whyNot()));
        hosts.setBehaviour({.delayMs = 30});
        // Sounds off, and the first-run rule already applied so that showing the window keeps them off.
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("flag"), QStringLiteral("1"));
        WriteRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound"), QStringLiteral("0"));
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("logs")));
        DialogRecorder dialogs;
        const QString ProgramFolder = folder.path() + QLatin1Char('/');
        const QString LogsFolder = ProgramFolder + QStringLiteral("logs/");
        TFormMain form(ProgramPaths{ProgramFolder, LogsFolder});
        QFile(ProgramFolder + QStringLiteral("host.dat")).open(QIODevice::WriteOnly);
        form.show();
        const auto ui = std::make_unique<MainForm>(form);
        dialogs.shown.clear();

        const QString name = QString::fromLatin1(TestHosts::HostName);
        const QString address = QString::fromLatin1(TestHosts::HostAddress);
        ui->HostEdit->setEditText(name);
        ui->SpinEdit->findChild<QLineEdit*>()->setText(QStringLiteral("3"));
        ui->PingButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui->PingButton->isEnabled(), 30000);

        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.join(QLatin1Char('\n'))));
        const QStringList memo = ui->DisplayMemo->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(memo.size(), 3 + 3 * 3);
        QVERIFY(QRegularExpression(QStringLiteral("^ Requête le: \\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?$"))
                    .match(memo[0]).hasMatch());
        QCOMPARE(memo[1], " Resolution host '" + name + "'");
        QCOMPARE(memo[2], " Host '" + name + "' est " + name);
        const QRegularExpression received(" Reçu 56 Octets depuis " + QRegularExpression::escape(address)
                                          + " en (\\d+) msecs");
        QStringList roundTripTimes;
        for (int pass = 0; pass < 3; ++pass) {
            QCOMPARE(memo[3 + 3 * pass], " Envoyé 56 Octets vers " + name + " (" + address + ")");
            const QRegularExpressionMatch match = received.match(memo[4 + 3 * pass]);
            QVERIFY2(match.hasMatch(), qPrintable(memo[4 + 3 * pass]));
            roundTripTimes << match.captured(1);
            QCOMPARE(memo[5 + 3 * pass], QString());
        }

        const QAbstractItemModel* table = ui->ListView->model();
        QCOMPARE(table->rowCount(), 4);
        for (int pass = 0; pass < 3; ++pass) {
            const auto cell = [&](int column) { return table->index(pass, column).data().toString(); };
            QCOMPARE((QStringList{cell(0), cell(1), cell(2), cell(3), cell(4)}),
                     (QStringList{QString::number(pass + 1), name, address, "56", roundTripTimes[pass] + " ms"}));
        }

        const QStringList records = QDir(LogsFolder).entryList({RecordFilePattern}, QDir::Files);
        QCOMPARE(records.size(), 1);
        QByteArray bytes;
        QCOMPARE(platform::readWholeFile(LogsFolder + records[0], bytes), 0);
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines[0], QByteArray("[Passes]\r"));
        QVERIFY(lines[1].startsWith("date="));
        const QStringList rest = {"nb=3", "rtt1=" + roundTripTimes[0], "rtt2=" + roundTripTimes[1],
                                  "rtt3=" + roundTripTimes[2], "domaine=" + name, "ip=" + address, "octets=56"};
        for (int line = 0; line < rest.size(); ++line)
            QCOMPARE(lines[2 + line], rest[line].toLatin1() + '\r');
        QCOMPARE(ui->HostEdit->itemText(ui->HostEdit->count() - 1), name);
        QByteArray hostFile;
        QCOMPARE(platform::readWholeFile(ProgramFolder + QStringLiteral("host.dat"), hostFile), 0);
        QCOMPARE(hostFile, name.toLatin1() + "\r\n");
    }
};

ECHOMIR_TEST_HOSTS_MAIN(TestRunNetwork)
#include "test_run_network.moc"
