// The many-hosts window as people leave it running: the real program under an X server of the
// benchmark's own (Xvfb, no window manager), started as `echomir --watch FILE` with 500 loopback
// addresses (ECHOMIR_BENCH_HOSTS; 127.0.0.0/8 answers on the machine's own loopback), each probed once
// a second. Over a few minutes (ECHOMIR_BENCH_SECONDS, 180 by default, after 15 s to settle) it prints
// the program's CPU time as a share of one core, the repaints a second the server sees (drawings less
// than 20 ms apart count as one), how long the window takes to answer the desktop's liveness check
// (_NET_WM_PING, sent every second), and the probes lost although every address answers, read from the
// hosts' records. Beside them, the time from the program's start until each host has had its first
// probe. The engine's own share is measured apart by bench_engine. Figures only; nothing is asserted.

#include "support/ProcessCpu.h"
#include "LoadAverage.h"
#include "ProgramCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// The program's first seconds are watched but not measured. Within them are taken the times to the
// window and to the hosts' first probes, and the drawings made then are dropped before the
// measured run.
constexpr int SettleSeconds = 15;
// Drawings whose stamps differ by at most this much count as one repaint. For example, drawings at
// 0, 5 and 30 ms make two: 5 is within 20 of 0, and 30 is 25 after 5.
constexpr double RepaintGapMs = 20;

QString hostList(int hosts)
{
    QString lines;
    for (int host = 1; host <= hosts; ++host)
        lines += QStringLiteral("127.0.%1.%2\tBoucle %3\tGroupe %4\n").arg(1 + host / 250).arg(host % 250 + 1).arg(host).arg(host % 7);
    return lines;
}

// The DAMAGE requests we send; libxcb's binding of the extension is not among Qt's packages.
xcb_extension_t damageExtension = {"DAMAGE", 0};

// Hand-built extension request. The xcb_protocol_request_t says the body is two vectors, names the
// opcode, and says whether a reply is expected. parts[0] and parts[1] are left spare because
// xcb_send_request uses the two vectors before the ones it is given. parts[3] stays empty as
// padding, which is right because the bodies sent are whole 4-byte words. xcb writes the request's
// opcodes and length over the body's first word, which is why each body begins with a zeroed
// header. Returns the sequence number to wait on.
unsigned sendDamageRequest(xcb_connection_t* connection, std::uint8_t opcode, bool hasReply, const void* body,
                           std::size_t size)
{
    const xcb_protocol_request_t request = {2, &damageExtension, opcode, std::uint8_t(hasReply ? 0 : 1)};
    iovec parts[4] = {};
    parts[2].iov_base = const_cast<void*>(body);
    parts[2].iov_len = size;
    return xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &request);
}

// Returns 0 when the server gives no reply, and the reply is freed in every case.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

// Reads at most 64 four-byte units (256 bytes) of WM_NAME. A window with no reply or no title
// gives an empty string.
std::string windowTitle(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
    std::string text;
    if (reply)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)), std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

// Works on a sorted copy and takes the element at floor(share × n), capped at the last one. With
// 10 values, 0.5 picks the sixth smallest, 0.99 gives 9.9 and so index 9, and 1.0 gives 10, capped
// to 9, the maximum. With no values it returns -1, which is then printed as -1.00.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int seconds = qEnvironmentVariableIsSet("ECHOMIR_BENCH_SECONDS") ? qEnvironmentVariableIntValue("ECHOMIR_BENCH_SECONDS") : 180;
    const int hostCount = qEnvironmentVariableIsSet("ECHOMIR_BENCH_HOSTS") ? qEnvironmentVariableIntValue("ECHOMIR_BENCH_HOSTS") : 500;

    const ProgramCopy copy;
    QFile hosts(copy.folder.filePath(QStringLiteral("hosts.txt")));
    if (!hosts.open(QIODevice::WriteOnly) || hosts.write(hostList(hostCount).toUtf8()) < 0)
        return std::printf("cannot write the host list\n"), 1;
    hosts.close();

    // Counts up from 90 past every display whose socket or lock file exists, so the benchmark
    // never connects to a server that is already running.
    int displayNumber = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(displayNumber)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(displayNumber)))
        ++displayNumber;
    const QString display = QStringLiteral(":%1").arg(displayNumber);
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // Waits up to 100 × 100 ms for the server's socket. If it never appears, the connection below
    // fails and the run ends with "no X server".
    for (int wait = 0; wait < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(displayNumber)); ++wait)
        QThread::msleep(100);

    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection))
        return std::printf("no X server\n"), 1;
    // Substructure notification on the root does two things. Map notices for top-level windows
    // arrive here, since with no window manager the program's window is the root's child. It also
    // delivers the liveness answers the program sends back to the root.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // Blocks for the extension's presence; its first_event is how run recognises damage notices.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &damageExtension);
    if (!damage || !damage->present)
        return std::printf("no DAMAGE extension\n"), 1;
    struct {
        std::uint32_t header, major, minor;
    } version = {0, 1, 1};
    // The version exchange is awaited before the creation request is sent, and its reply is freed
    // unread.
    std::free(xcb_wait_for_reply(connection, sendDamageRequest(connection, 0, true, &version, sizeof version), nullptr));
    struct {
        std::uint32_t header, damage;
        xcb_drawable_t drawable;
        std::uint8_t level, pad[3];
    } create = {0, xcb_generate_id(connection), root, 0, {}};
    sendDamageRequest(connection, 1, false, &create, sizeof create);
    xcb_flush(connection);
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");

    QProcess echomir;
    // The program gets our display and the xcb platform, and WAYLAND_DISPLAY is removed so it
    // cannot open elsewhere than the Xvfb server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    echomir.setProcessEnvironment(environment);
    echomir.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Taken just before the start, so every start-up time printed counts from here.
    const double startedMs = monotonicMs();
    echomir.start(copy.program, {QStringLiteral("--watch"), hosts.fileName()});
    if (!echomir.waitForStarted())
        return std::printf("cannot start the program\n"), 1;

    // Runs the events until untilMs: the window "Surveillance" once mapped, the drawings, the answers
    // to our liveness checks.
    xcb_window_t watchWindow = 0;
    std::vector<double> drawings;
    std::vector<double> pingAnswersMs;
    // -1 means no liveness check is waiting for its answer.
    double pingSentMs = -1;
    std::uint32_t pingToken = 0;
    // Each turn waits at most 50 ms for the connection, so the loop can run up to that much past
    // untilMs. Then it drains every queued event, freeing each one.
    const auto run = [&](double untilMs) {
        while (monotonicMs() < untilMs) {
            pollfd ready{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&ready, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                // The mask drops the bit that marks events sent by another client, so the
                // program's returned ping is recognised as a client message.
                const std::uint8_t type = event->response_type & 0x7f;
                // Only the first mapped window titled "Surveillance" is kept, and reading each
                // title is a round trip to the server.
                if (type == XCB_MAP_NOTIFY && !watchWindow) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (windowTitle(connection, map->window) == "Surveillance")
                        watchWindow = map->window;
                } else if (type == damage->first_event) {
                    drawings.push_back(monotonicMs());
                } else if (type == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    // Counts an answer only to the latest check while it is still waiting, so a
                    // late answer to an earlier token is ignored.
                    if (message->data.data32[0] == ping && message->data.data32[1] == pingToken && pingSentMs >= 0) {
                        pingAnswersMs.push_back(monotonicMs() - pingSentMs);
                        pingSentMs = -1;
                    }
                }
            }
        }
    };
    // An empty event mask delivers the message to the client that created the window, that is, the
    // program. A new check replaces the token and send time, so an unanswered one is given up.
    const auto sendPing = [&] {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = watchWindow;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = ++pingToken;
        message.data.data32[2] = watchWindow;
        xcb_send_event(connection, 0, watchWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        pingSentMs = monotonicMs();
    };

    // Each host's record is made by its first probe: the time from the program's start until every
    // host has one.
    double shownMs = -1;
    double firstProbedMs = -1;
    double allProbedMs = -1;
    // Runs in slices of about 10 ms. After each slice it notes when the window first shows and
    // counts the record files. Once every host has a record, the listing is skipped. Any time not
    // reached within the settle period stays -1.
    for (const double settleEndMs = startedMs + SettleSeconds * 1000.0; monotonicMs() < settleEndMs;) {
        run(monotonicMs() + 10);
        if (shownMs < 0 && watchWindow)
            shownMs = monotonicMs() - startedMs;
        if (allProbedMs >= 0)
            continue;
        const qsizetype records = copy.logs.entryList({QStringLiteral("*.ecr")}, QDir::Files).size();
        if (firstProbedMs < 0 && records > 0)
            firstProbedMs = monotonicMs() - startedMs;
        if (records >= hostCount)
            allProbedMs = monotonicMs() - startedMs;
    }
    if (!watchWindow)
        return std::printf("the window Surveillance did not show\n"), 1;
    // Drawings from start-up, the first paint among them, are not counted as repaints.
    drawings.clear();
    const double startMs = monotonicMs();
    const double startCpuMs = processCpuMs(echomir.processId());
    int unanswered = 0;
    // A check still waiting when the next is due counts as unanswered. Each second ends at startMs
    // plus a whole number of seconds, so slow turns do not add up. For example, second 2 runs
    // until startMs + 3000.
    for (int second = 0; second < seconds; ++second) {
        if (pingSentMs >= 0)
            ++unanswered;
        sendPing();
        run(startMs + (second + 1) * 1000.0);
    }
    const double elapsedMs = monotonicMs() - startMs;
    const double cpuMs = processCpuMs(echomir.processId()) - startCpuMs;
    // The program is ended before its records are read.
    echomir.terminate();
    echomir.waitForFinished(10000);

    // A drawing counts as a new repaint only when it comes more than RepaintGapMs after the one
    // before it.
    int repaints = 0;
    for (std::size_t i = 0; i < drawings.size(); ++i)
        repaints += i == 0 || drawings[i] - drawings[i - 1] > RepaintGapMs ? 1 : 0;

    // Every address answers on loopback: each lost probe in the records was lost falsely.
    long long probes = 0;
    long long lost = 0;
    int records = 0;
    // Lines beginning "rtt" count as probes and lines beginning "status" count as lost ones. A
    // file that cannot be opened is not counted as a record.
    for (QDirIterator record(copy.logs.path(), {QStringLiteral("*.ecr")}); record.hasNext();) {
        QFile file(record.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++records;
        for (const QByteArray& line : file.readAll().split('\n')) {
            probes += line.startsWith("rtt") ? 1 : 0;
            lost += line.startsWith("status") ? 1 : 0;
        }
    }

    std::printf("many-hosts window, %d loopback hosts at 1 probe a second, real program under Xvfb, %.0f s:\n", hostCount,
                elapsedMs / 1000);
    // For example, 900 ms of CPU over 180 s with 500 hosts gives 100 × 900 / 180000 = 0.5 %, and
    // 900 / (500 × 180) = 0.010 ms a probe.
    std::printf("  whole program CPU: %.1f %% of one core (%.3f ms a probe)\n", 100.0 * cpuMs / elapsedMs,
                cpuMs / (hostCount * elapsedMs / 1000.0));
    std::printf("  engine share: see bench_engine (the engine alone, same pace)\n");
    std::printf("  repaints: %.2f a second (%zu drawings)\n", repaints * 1000.0 / elapsedMs, drawings.size());
    std::printf("  liveness check answered: median %.2f ms, p99 %.2f ms, max %.2f ms, %d unanswered within 1 s\n",
                percentile(pingAnswersMs, 0.5), percentile(pingAnswersMs, 0.99), percentile(pingAnswersMs, 1.0), unanswered);
    std::printf("  records: %d, probes recorded %lld, lost falsely %lld\n", records, probes, lost);
    // Times not reached during the settle period print as -1, and the difference with them is
    // meaningless.
    std::printf("  from the program's start: window shown %.0f ms, first host probed %.0f ms, every host probed %.0f ms"
                " (%.0f ms from the first)\n",
                shownMs, firstProbedMs, allProbedMs, allProbedMs - firstProbedMs);
    std::printf("  load average: %s\n", qPrintable(loadAverage()));
    xcb_disconnect(connection);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return 0;
}
