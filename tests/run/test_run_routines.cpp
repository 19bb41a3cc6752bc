/*
 * Checks the program's small routines outside a network run: splitting text around a delimiter,
 * date-and-time text under regional settings, the MCI command interpreter with and without an
 * audio output or a sound module beside the program file, and the pauses and waits that can handle
 * events and be stopped. Each MCI test builds its own temporary folder, points the program file at
 * a chosen place and switches the current folder only around the commands, so relative sound names
 * resolve there. The wait tests install an event-handling Wait through a scoped service override;
 * without one, Pause handles no event.
 */
#include "app/UnitMain.h"
#include "app/UnitStrings.h"
#include "platform/DateTimeText.h"
#include "platform/Mci.h"
#include "platform/Service.h"
#include "platform/Wait.h"
#include "support/ProgramFileOverride.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::Mci;

class TestRunRoutines : public QObject {
    Q_OBJECT

private slots:
    // Set before any interpreter is made, so even with the sound module present the open and play
    // rows below expect MCIERR_DEVICE_NOT_INSTALLED.
    void initTestCase()
    {
        // No sound server for this program: the device cannot be opened.
        qputenv("PULSE_SERVER", "unix:/nonexistent/echomir-no-sound");
    }

    // Both routines split at the first occurrence only, as "a->b->c" with "->" gives "a" and
    // "b->c"; a missing or empty delimiter gives empty text on both sides, and matching is
    // case-sensitive, so "X" skips the lowercase "x".
    void testTextBeforeAndAfter_data()
    {
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("first occurrence") << "/" << "25/12/2003" << "25" << "12/2003";
        QTest::newRow("longer delimiter") << "->" << "a->b->c" << "a" << "b->c";
        QTest::newRow("missing") << ":" << "14h05" << "" << "";
        QTest::newRow("empty delimiter") << "" << "abc" << "" << "";
        QTest::newRow("at the very start") << " " << " x" << "" << "x";
        QTest::newRow("at the very end") << ":" << "09:" << "09" << "";
        QTest::newRow("case-sensitive") << "X" << "axbXc" << "axb" << "c";
    }

    void testTextBeforeAndAfter()
    {
        QFETCH(QString, delimiter);
        QFETCH(QString, text);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QCOMPARE(TextBefore(delimiter, text), before);
        QCOMPARE(TextAfter(delimiter, text), after);
    }

    void testDateTimeTextUnderFrenchSettings_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("expected");
        // Exactly midnight drops the time part, while one second later keeps it, so the time is
        // left out only when it is 00:00:00.
        QTest::newRow("afternoon") << QDateTime(QDate(2003, 12, 25), QTime(14, 5, 9)) << "25/12/2003 14:05:09";
        QTest::newRow("midnight drops the time") << QDateTime(QDate(2004, 1, 2), QTime(0, 0, 0)) << "02/01/2004";
        QTest::newRow("one second after") << QDateTime(QDate(2004, 1, 2), QTime(0, 0, 1)) << "02/01/2004 00:00:01";
    }

    void testDateTimeTextUnderFrenchSettings()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, expected);
        QCOMPARE(platform::DateTimeText(moment), expected);
    }

    void testDateTimeTextFollowsRegionalSettings()
    {
        const QByteArray saved = qgetenv("LC_ALL");
        // Under the C locale the date turns month-first with a two-digit year; LC_ALL is put back
        // before the comparison, so a failing check does not leave the locale changed for later
        // tests.
        qputenv("LC_ALL", "C");
        const QString text = platform::DateTimeText(QDateTime(QDate(2003, 12, 25), QTime(14, 5, 9)));
        qputenv("LC_ALL", saved);
        QCOMPARE(text, QStringLiteral("12/25/03 14:05:09"));
    }

    // The sound player module is found beside the program file: the built one, or none in a folder
    // of the test's own.
    void testMciCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("withModule");
        QTest::addColumn<uint>("expected");
        // Without the module the result is the same code as without an audio output, so the two
        // cases look alike to the caller.
        QTest::newRow("open without audio output") << "open waveaudio shareable" << true
                                                   << uint(platform::MCIERR_DEVICE_NOT_INSTALLED);
        QTest::newRow("open without the sound module") << "open waveaudio shareable" << false
                                                       << uint(platform::MCIERR_DEVICE_NOT_INSTALLED);
        QTest::newRow("open another device") << "open cdaudio" << true << uint(platform::MCIERR_INVALID_DEVICE_NAME);
        QTest::newRow("close what is not open") << "close waveaudio" << true
                                                << uint(platform::MCIERR_INVALID_DEVICE_NAME);
        QTest::newRow("play a missing file") << "play \"absent.wav\"" << true << uint(platform::MCIERR_FILE_NOT_FOUND);
        QTest::newRow("play a file that is not a wave") << "play \"notes.txt\"" << true
                                                        << uint(platform::MCIERR_INVALID_FILE);
        QTest::newRow("play a wave without audio output") << "play \"start.wav\"" << true
                                                          << uint(platform::MCIERR_DEVICE_NOT_INSTALLED);
        QTest::newRow("play a wave without the sound module") << "play \"start.wav\"" << false
                                                              << uint(platform::MCIERR_DEVICE_NOT_INSTALLED);
        QTest::newRow("unknown command") << "record waveaudio" << true << uint(platform::MCIERR_UNRECOGNIZED_COMMAND);
        QTest::newRow("empty command") << "" << true << uint(platform::MCIERR_UNRECOGNIZED_COMMAND);
    }

    void testMciCommands()
    {
        QFETCH(QString, command);
        QFETCH(bool, withModule);
        QFETCH(uint, expected);
        QTemporaryDir folder;
        // start.wav is copied so that only the audio output can be missing; notes.txt holds text
        // rather than a wave, which must give MCIERR_INVALID_FILE rather than
        // MCIERR_FILE_NOT_FOUND.
        QFile(QStringLiteral(ECHOMIR_SOUNDS_DIR "/start.wav")).copy(folder.filePath(QStringLiteral("start.wav")));
        QFile notes(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("RIFF but not a wave at all");
        notes.close();
        // ECHOMIR_PROGRAM_DIR names the folder of the built program, where the module lies; the
        // temporary folder has none.
        ProgramFileOverride program(withModule ? qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + QStringLiteral("/echomir")
                                               : folder.filePath(QStringLiteral("echomir")));
        const QString previous = QDir::currentPath();
        // The play commands name files relatively, so they are looked up in this folder; the
        // interpreter is made after the override and the switch, and the folder is restored before
        // the comparison so a failure leaves the working folder as it was.
        QDir::setCurrent(folder.path());
        const std::unique_ptr<Mci> mci = platform::newMciInterpreter();
        const std::uint32_t result = mci->mciSendString(command);
        QDir::setCurrent(previous);
        QCOMPARE(uint(result), expected);
        // Every result, success codes included, has error text when the buffer is 255 long.
        QVERIFY(!mci->mciGetErrorString(result, 255).isEmpty());
    }

    // Without an audio output, the first command that needs it says so; the program's later sounds
    // say nothing of it, while a sound file that is missing or no wave is still reported.
    void testMissingAudioOutputIsSaidOnce()
    {
        QTemporaryDir folder;
        QFile(QStringLiteral(ECHOMIR_SOUNDS_DIR "/start.wav")).copy(folder.filePath(QStringLiteral("start.wav")));
        ProgramFileOverride program(folder.filePath(QStringLiteral("echomir"))); // no sound module there
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        const std::unique_ptr<Mci> mci = platform::newMciInterpreter();
        QList<uint> results;
        // Two sounds of three commands each, then a missing file: only the first open reports the
        // absent output, the five after it return 0, and the seventh result is
        // MCIERR_FILE_NOT_FOUND.
        for (int sound = 0; sound < 2; ++sound)
            for (const char* command : {"open waveaudio shareable", "play \"start.wav\"", "close waveaudio"})
                results << mci->mciSendString(QString::fromLatin1(command));
        results << mci->mciSendString(QStringLiteral("play \"absent.wav\""));
        QDir::setCurrent(previous);
        QCOMPARE(results, (QList<uint>{platform::MCIERR_DEVICE_NOT_INSTALLED, 0, 0, 0, 0, 0,
                                       platform::MCIERR_FILE_NOT_FOUND}));
    }

    void testPauseHandlesNoEvent()
    {
        bool handled = false;
        // The queued call stays pending through a plain Pause, and sendPostedEvents then runs it,
        // proving it was queued and not lost.
        QMetaObject::invokeMethod(this, [&] { handled = true; }, Qt::QueuedConnection);
        Pause(20);
        QVERIFY(!handled);
        QCoreApplication::sendPostedEvents();
        QVERIFY(handled);
    }

    // During the passes of a run the pause handles the thread's events, and still lasts its whole time.
    void testPauseDuringThePassesHandlesEvents()
    {
        platform::EventLoopWait eventLoopWait;
        // For this scope Pause goes through the event-handling wait, which runs the queued call
        // while still lasting 20 ms, that is 20,000,000 ns.
        const platform::Service<platform::Wait>::Override duringThePasses(eventLoopWait);
        bool handled = false;
        QMetaObject::invokeMethod(this, [&] { handled = true; }, Qt::QueuedConnection);
        const std::int64_t start = platform::monotonicNowNs();
        Pause(20);
        QVERIFY(handled);
        QVERIFY(platform::monotonicNowNs() - start >= 20'000'000);
    }

    // The echo's wait, handling events too, ends as soon as its socket has something to read: here
    // what an event handled meanwhile sends.
    void testWaitHandlingEventsEndsWhenReadable()
    {
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0);
        // The write is queued, so it can only happen while untilReadable runs the event loop; the
        // deadline is 60 s ahead in nanoseconds.
        QMetaObject::invokeMethod(this, [&] { QCOMPARE(::write(ends[1], "x", 1), 1); }, Qt::QueuedConnection);
        platform::EventLoopWait eventLoopWait;
        const int events = eventLoopWait.untilReadable(ends[0], platform::monotonicNowNs() + 60'000'000'000);
        ::close(ends[0]);
        ::close(ends[1]);
        // The result holds poll event bits, so readability shows as POLLIN.
        QVERIFY(events > 0 && (events & POLLIN));
    }

    // Stop ends the echo's wait under way at once, and every wait after it, the pause included, before
    // it begins: neither waits for its deadline a minute away.
    void testStoppedWaitsEndAtOnce()
    {
        int ends[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0);
        platform::EventLoopWait eventLoopWait;
        const platform::Service<platform::Wait>::Override duringThePasses(eventLoopWait);
        // The stop is queued and so happens from inside the wait under way.
        QMetaObject::invokeMethod(this, [&] { eventLoopWait.stop(); }, Qt::QueuedConnection);
        const std::int64_t deadline = platform::monotonicNowNs() + 60'000'000'000;
        const int events = eventLoopWait.untilReadable(ends[0], deadline);
        ::close(ends[0]);
        ::close(ends[1]);
        QCOMPARE(events, platform::Wait::Stopped);
        // Once stopped, a wait returns Stopped before it begins, even on descriptor -1, and
        // Pause(60'000) returns at once, leaving the clock short of the minute-away deadline.
        QCOMPARE(eventLoopWait.untilReadable(-1, deadline), platform::Wait::Stopped);
        Pause(60'000);
        QVERIFY(platform::monotonicNowNs() < deadline);
    }

    void testMciErrorTextFitsTheBuffer()
    {
        Mci& mci = platform::Service<Mci>::current();
        // A buffer of 11 keeps only the first 10 characters of the text; with 255 the whole text
        // of mciErrorText comes back.
        QCOMPARE(mci.mciGetErrorString(platform::MCIERR_FILE_NOT_FOUND, 11), QStringLiteral("Impossible"));
        QCOMPARE(mci.mciGetErrorString(platform::MCIERR_FILE_NOT_FOUND, 255),
                 platform::mciErrorText(platform::MCIERR_FILE_NOT_FOUND));
    }
};

QTEST_MAIN(TestRunRoutines)
#include "test_run_routines.moc"
