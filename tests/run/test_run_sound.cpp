/*
 * Starts a PulseAudio server of the test's own with a null sink in a temporary folder, plays
 * start.wav through the interpreter with PULSE_SERVER pointing at it, and records the sink's
 * monitor with parec. The test passes once a recorded sample reaches an amplitude of 3000.
 * initTestCase must run before any use of the audio back end, which connects to the server once;
 * cleanupTestCase stops the server it started.
 */
#include "platform/Mci.h"
#include "platform/Service.h"
#include "support/ProgramFileOverride.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>

// Plays the start sound through the real MCI stand-in to a sound server of the test's own (PulseAudio
// with a null sink) and listens to that sink's monitor: the sound must really arrive there.
class TestRunSound : public QObject {
    Q_OBJECT

private:
    // Home and runtime folder of the server, holding its script and socket.
    QTemporaryDir runtime_;
    QProcess server_;
    QString socket_;

    // Environment for child processes such as parec, sent to the test's server rather than the
    // user's.
    QStringList pulseEnvironment() const
    {
        QStringList environment = QProcess::systemEnvironment();
        environment << QStringLiteral("PULSE_SERVER=unix:") + socket_;
        return environment;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            QSKIP("PulseAudio (pulseaudio, parec) is not installed: the sound cannot be heard");
        socket_ = runtime_.filePath(QStringLiteral("native"));
        const QString script = runtime_.filePath(QStringLiteral("server.pa"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The null sink is made the default so played sound lands there; anonymous authentication
        // lets clients connect without a cookie.
        file.write("load-module module-null-sink sink_name=echomir_null\n"
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_.toUtf8() + "\n"
                   "set-default-sink echomir_null\n");
        file.close();
        QStringList environment = QProcess::systemEnvironment();
        // HOME and XDG_RUNTIME_DIR point into the temporary folder, keeping the server away from
        // the user's own settings and sockets.
        environment << QStringLiteral("HOME=") + runtime_.path() << QStringLiteral("XDG_RUNTIME_DIR=") + runtime_.path();
        server_.setEnvironment(environment);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n skips the default script and -F loads ours; no daemonizing keeps the server a child
        // of QProcess, and an idle time of -1 keeps it running between tests.
        server_.start(QStringLiteral("pulseaudio"),
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false", "--system=false",
                       "--disallow-module-loading", "--log-level=error", "-F", script});
        QVERIFY(server_.waitForStarted());
        // The socket appearing shows the server is ready for connections.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket_), 10000);
        // Before the first use of the audio back end, which connects to the server once.
        qputenv("PULSE_SERVER", "unix:" + socket_.toUtf8());
    }

    void cleanupTestCase()
    {
        // After a skip the server never started, so there is nothing to stop.
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished();
        }
    }

    void testStartSoundReachesTheSoundServer()
    {
        QProcess listener;
        listener.setEnvironment(pulseEnvironment());
        // Raw signed 16-bit mono samples, read below as qint16.
        listener.start(QStringLiteral("parec"), {"--device=echomir_null.monitor", "--raw", "--format=s16le",
                                                 "--channels=1", "--rate=22050", "--latency-msec=20"});
        QVERIFY(listener.waitForStarted());

        const QString previous = QDir::currentPath();
        // The play command names start.wav relatively, so it is looked up in the sounds folder.
        QDir::setCurrent(QStringLiteral(ECHOMIR_SOUNDS_DIR));
        // The sound player module is found beside the built program.
        ProgramFileOverride program(qEnvironmentVariable("ECHOMIR_PROGRAM_DIR") + QStringLiteral("/echomir"));
        platform::Mci& mci = platform::Service<platform::Mci>::current();
        QCOMPARE(mci.mciSendString(QStringLiteral("open waveaudio shareable")), 0u);
        QCOMPARE(mci.mciSendString(QStringLiteral("play \"start.wav\"")), 0u);
        QCOMPARE(mci.mciSendString(QStringLiteral("close waveaudio")), 0u);
        QDir::setCurrent(previous);

        // The sound lasts 0.4 s; listen long enough for it to have played through.
        QByteArray heard;
        int loudest = 0;
        // Listens in 100 ms steps up to 5 s, stopping early once a loud enough sample appears;
        // each step rescans all bytes heard so far, an odd trailing byte being left for the next
        // step.
        for (int waited = 0; waited < 5000 && loudest < 3000; waited += 100) {
            listener.waitForReadyRead(100);
            heard += listener.readAll();
            const auto* samples = reinterpret_cast<const qint16*>(heard.constData());
            for (qsizetype i = 0; i < heard.size() / 2; ++i)
                loudest = std::max(loudest, std::abs(int(samples[i])));
        }
        listener.kill();
        listener.waitForFinished();
        QVERIFY2(loudest >= 3000, qPrintable(QStringLiteral("loudest sample heard: %1").arg(loudest)));
    }
};

QTEST_MAIN(TestRunSound)
#include "test_run_sound.moc"
