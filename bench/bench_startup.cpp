// Start-up of the program against a minimal Qt Widgets window: the time from process start until the
// window is on screen, and the peak memory of each process. Both run on an X server of the benchmark's
// own (Xvfb, no window manager) that the benchmark watches: a window counts as mapped when the server
// maps it, and as on screen when its program has then drawn into it (the server's DAMAGE extension,
// watched on the root window). The program runs from a copy of its program folder holding a short host
// history, with a settings folder of its own, as a user starts it. A third program, the minimal window
// loading every shared library that the program loads, tells the libraries' share from the window's.
// The programs take turns, so that a busy machine slows them alike; the figures are medians.

#include "support/ProcessCpu.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Runs = 9;
constexpr double RunTimeoutMs = 30000;
// The programs stay up a moment after their window is on screen, so that what they do right after
// showing it counts in their peak memory.
constexpr double SettleMs = 500;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Thrown so that the X server and the temporary folder go with the benchmark.
[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

// Starts a program with the given arguments and environment; stdout and stderr go to logPath.
pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            const std::string& folder, const std::string& logPath, int keepFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error ? -1 : pid;
}

// This process's environment with the given entries put in place of their namesakes.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        if (name != "WAYLAND_DISPLAY="
            && std::none_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.starts_with(name); }))
            environment.push_back(text);
    }
    environment.insert(environment.end(), entries.begin(), entries.end());
    return environment;
}

// An X server of our own; its display number comes back through -displayfd.
class XServer {
public:
    explicit XServer(const std::string& logPath)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            fail("pipe");
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                     environmentWith({}), {}, logPath, fds[1]);
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~XServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server could not be started.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The two DAMAGE requests we send (QueryVersion, Create) and the one event we read. libxcb's own
// binding of the extension is not among Qt's development packages, so they are written out here.
xcb_extension_t damageExtension = {"DAMAGE", 0};
constexpr std::uint8_t DamageQueryVersion = 0;
constexpr std::uint8_t DamageCreate = 1;
constexpr std::uint8_t DamageReportRawRectangles = 0;

struct DamageNotifyEvent {
    std::uint8_t responseType;
    std::uint8_t level;
    std::uint16_t sequence;
    xcb_drawable_t drawable;
    std::uint32_t damage;
    xcb_timestamp_t timestamp;
    xcb_rectangle_t area;
    xcb_rectangle_t geometry;
};

unsigned sendDamageRequest(xcb_connection_t* connection, std::uint8_t opcode, bool hasReply,
                           const void* body, std::size_t size)
{
    // The first four bytes (major opcode, minor opcode, length) are filled in by libxcb.
    const xcb_protocol_request_t request = {2, &damageExtension, opcode, std::uint8_t(hasReply ? 0 : 1)};
    iovec parts[4] = {};
    parts[2].iov_base = const_cast<void*>(body);
    parts[2].iov_len = size;
    return xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &request);
}

// Our connection to the server: told of every top-level window that is mapped and of every drawing
// on the screen.
class Watcher {
public:
    explicit Watcher(const std::string& display)
    {
        int screenNumber = 0;
        connection_ = xcb_connect(display.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection_))
            fail("cannot connect to the X server " + display);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screens);
        root_ = screens.data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);

        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &damageExtension);
        if (!damage || !damage->present)
            fail("the X server has no DAMAGE extension");
        damageEvent_ = damage->first_event;
        struct {
            std::uint32_t header;
            std::uint32_t major;
            std::uint32_t minor;
        } version = {0, 1, 1};
        xcb_generic_error_t* versionError = nullptr;
        std::free(xcb_wait_for_reply(connection_, sendDamageRequest(connection_, DamageQueryVersion, true,
                                                                    &version, sizeof version), &versionError));
        struct {
            std::uint32_t header;
            std::uint32_t damage;
            xcb_drawable_t drawable;
            std::uint8_t level;
            std::uint8_t pad[3];
        } create = {0, xcb_generate_id(connection_), root_, DamageReportRawRectangles, {}};
        xcb_generic_error_t* createError = xcb_request_check(
            connection_, {sendDamageRequest(connection_, DamageCreate, false, &create, sizeof create)});
        if (versionError || createError)
            fail("cannot watch the screen for drawing");
    }
    ~Watcher() { xcb_disconnect(connection_); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    struct Sighting {
        double mappedMs = -1;
        double onScreenMs = -1;
        std::string title;
    };

    // Waits for the first top-level window mapped after this call and for the first drawing in it.
    // Times are from startMs.
    Sighting watch(double startMs)
    {
        Sighting sighting;
        xcb_rectangle_t frame{};
        while (sighting.onScreenMs < 0) {
            pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
            const double left = startMs + RunTimeoutMs - monotonicMs();
            if (left <= 0 || poll(&ready, 1, int(left) + 1) < 0 || xcb_connection_has_error(connection_))
                return sighting;
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const double at = monotonicMs() - startMs;
                const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_MAP_NOTIFY && sighting.mappedMs < 0) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (map->override_redirect)
                        continue;
                    sighting.mappedMs = at;
                    frame = geometry(map->window);
                    sighting.title = title(map->window);
                } else if (type == damageEvent_ && sighting.mappedMs >= 0) {
                    const auto* damage = reinterpret_cast<DamageNotifyEvent*>(event);
                    if (overlaps(damage->area, frame))
                        sighting.onScreenMs = at;
                }
            }
        }
        return sighting;
    }

    // Forgets every event so far: the repainting of the screen where the last window was.
    void drain()
    {
        sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

private:
    // A round trip: every event caused before it has then arrived.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_rectangle_t geometry(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        xcb_rectangle_t frame{};
        if (reply)
            frame = {reply->x, reply->y, reply->width, reply->height};
        std::free(reply);
        return frame;
    }

    std::string title(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
        std::string text;
        if (reply)
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        std::size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text;
    }

    static bool overlaps(const xcb_rectangle_t& a, const xcb_rectangle_t& b)
    {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t damageEvent_ = 0;
};

struct Program {
    const char* name;
    std::string path;
    std::string folder;
    std::string titlePrefix; // of the window it must show first: anything else is a dialog box in the way
    std::vector<double> mappedMs = {};
    std::vector<double> onScreenMs = {};
    std::vector<double> cpuMs = {};
    std::vector<double> peakMemoryMb = {};
};

double milliseconds(const timeval& time)
{
    return double(time.tv_sec) * 1000.0 + double(time.tv_usec) / 1000.0;
}

// Starts the program, waits until its window is on screen, lets it settle and ends it; keeps the
// figures when `keep`.
void runOnce(Program& program, Watcher& watcher, const std::vector<std::string>& environment,
             const std::string& logPath, bool keep)
{
    watcher.drain();
    const double startMs = monotonicMs();
    const pid_t pid = spawn({program.path}, environment, program.folder, logPath);
    if (pid < 0)
        fail("cannot start " + program.path);
    const Watcher::Sighting sighting = watcher.watch(startMs);
    if (sighting.onScreenMs >= 0)
        usleep(useconds_t(SettleMs * 1000));
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto output = [&] {
        QFile log(QString::fromStdString(logPath));
        return log.open(QIODevice::ReadOnly) ? log.readAll().right(2000).toStdString() : std::string();
    };
    if (sighting.onScreenMs < 0)
        fail(std::string(program.name) + " showed no window within 30 s; its output:\n" + output());
    if (!sighting.title.starts_with(program.titlePrefix))
        fail(std::string(program.name) + " first showed the window \"" + sighting.title + "\"; its output:\n"
             + output());
    if (!keep)
        return;
    program.mappedMs.push_back(sighting.mappedMs);
    program.onScreenMs.push_back(sighting.onScreenMs);
    program.cpuMs.push_back(milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime));
    program.peakMemoryMb.push_back(double(usage.ru_maxrss) * 1024.0 / 1e6); // ru_maxrss is in KiB
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        fail("cannot write " + path.toStdString());
}

// A copy of the program folder as a user has it after some use: the program, its sounds and help,
// the folder logs and a host history of a few hosts.
QString copyProgramFolder(const QString& programPath, const QString& into)
{
    const QDir source = QFileInfo(programPath).dir();
    QDir(into).mkpath(QStringLiteral("logs"));
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files))
        if (entry.fileName() != QLatin1String("host.dat")
            && !QFile::copy(entry.filePath(), into + QLatin1Char('/') + entry.fileName()))
            fail("cannot copy " + entry.filePath().toStdString());
    QByteArray hosts;
    for (int i = 1; i <= 12; ++i)
        hosts += "host" + QByteArray::number(i) + ".example.net\r\n192.0.2." + QByteArray::number(i) + "\r\n";
    writeFile(into + QStringLiteral("/host.dat"), hosts);
    return into + QLatin1Char('/') + QFileInfo(programPath).fileName();
}

void printRow(const Program& program)
{
    std::printf("  %-16s %9.1f ms %9.1f ms %9.1f ms %9.1f MB\n", program.name, median(program.mappedMs),
                median(program.onScreenMs), median(program.cpuMs), median(program.peakMemoryMb));
}

void measure()
{
    QTemporaryDir work;
    if (!work.isValid())
        fail("cannot make a temporary folder");
    const std::string logs = work.path().toStdString();
    XServer server(logs + "/xvfb.log");
    if (server.display().empty()) {
        std::printf("Xvfb could not be started (./scripts/setup.sh installs it): no start-up figures.\n");
        return;
    }
    Watcher watcher(server.display());

    const QString programFolder = work.path() + QStringLiteral("/program");
    Program echomir{"echomir", copyProgramFolder(QStringLiteral(ECHOMIR_PROGRAM), programFolder).toStdString(),
                    programFolder.toStdString(), "Echomir "};
    Program minimal{"minimal window", ECHOMIR_MINIMAL_WINDOW, logs, "Minimal"};
    Program linked{"  + libraries", ECHOMIR_MINIMAL_WINDOW_LINKED, logs, "Minimal"};
    // The programs inherit this process's private home, where the first start writes its settings.
    const std::vector<std::string> environment =
        environmentWith({"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb"});

    // The first start of each fills the file cache and writes the first-start settings; it does not count.
    for (int run = 0; run <= Runs; ++run)
        for (Program* program : {&minimal, &linked, &echomir})
            runOnce(*program, watcher, environment, logs + "/" + basename(program->path.c_str()) + ".log", run > 0);

    std::printf("Start-up on Xvfb, from process start, median of %d runs each:\n", Runs);
    std::printf("  %-16s %12s %12s %12s %12s\n", "", "mapped", "on screen", "CPU time", "peak memory");
    printRow(minimal);
    printRow(linked);
    printRow(echomir);
    std::printf("  (\"+ libraries\": the minimal window loading every shared library that echomir loads;\n"
                "   CPU time: the whole life of the process, which is idle once its window is on screen)\n");
    const double ratio = median(echomir.onScreenMs) / median(minimal.onScreenMs);
    const double extraMb = median(echomir.peakMemoryMb) - median(minimal.peakMemoryMb);
    std::printf("  on screen: %.2f times the minimal window (target: at most 1.5)\n", ratio);
    // Less swayed by the rest of the machine than the time on screen.
    std::printf("  CPU time: %.2f times the minimal window\n", median(echomir.cpuMs) / median(minimal.cpuMs));
    std::printf("  peak memory: %+.1f MB over the minimal window (target: at most 30 MB)\n", extraMb);
}

} // namespace

int main()
{
    try {
        measure();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        return 1;
    }
}
