/*
 * Builds, for one test run, three network namespaces joined by veth links, the client's hosts and
 * resolv.conf files and a responder process, runs the test program again inside the client
 * namespace, and removes everything when that run returns. TestHosts::main is the entry: with the
 * directory variable set it is the inner run and calls body at once; otherwise it checks for root,
 * ip and the responder executable, builds a Lab and runs itself again through ip netns exec. The
 * two runs share only environment variables: the folder of the responder's files, or the reason
 * the hosts are unavailable. In the inner run, TestHosts writes the behaviour file, rewrites
 * resolv.conf, reads the held log and sets the ping group range.
 */
#include "support/NetHarness.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// How the outer main tells the program it runs again where it stands.
constexpr const char* DirVariable = "ECHOMIR_TEST_HOSTS_DIR";
// Set when the outer main runs body itself without building the hosts, so every TestHosts in that
// run reports this reason.
constexpr const char* WhyNotVariable = "ECHOMIR_TEST_HOSTS_UNAVAILABLE";

// The spelling of each answer in the behaviour file.
std::string_view answerName(ResponderBehaviour::Answer answer)
{
    switch (answer) {
    case ResponderBehaviour::Answer::Reply: return "reply";
    case ResponderBehaviour::Answer::Drop: return "drop";
    case ResponderBehaviour::Answer::HostUnreachable: return "unreachable";
    }
    // Reached only for a value outside the enum, which then writes an empty field.
    return {};
}

// The spelling of each decoy in the behaviour file, as answerName does for answers.
std::string_view decoyName(ResponderBehaviour::Decoy decoy)
{
    switch (decoy) {
    case ResponderBehaviour::Decoy::None: return "none";
    case ResponderBehaviour::Decoy::WrongIdentifier: return "wrongIdentifier";
    case ResponderBehaviour::Decoy::WrongSequence: return "wrongSequence";
    case ResponderBehaviour::Decoy::WrongPayload: return "wrongPayload";
    case ResponderBehaviour::Decoy::BadChecksum: return "badChecksum";
    }
    return {};
}

// The process that a signal to the outer main is passed on to: the test program inside the client.
volatile std::sig_atomic_t forwardTo = 0;
// Set by any forwarded signal, including one that arrives while the Lab is still being built, so
// main gives up after build instead of running the tests.
volatile std::sig_atomic_t stopRequested = 0;

// Installed for SIGINT, SIGTERM and SIGHUP; it only stores flags and calls kill, both allowed
// inside a signal handler, so the outer main lives on and the Lab destructor still runs.
void forwardSignal(int signal)
{
    stopRequested = 1;
    if (forwardTo > 0)
        ::kill(pid_t(forwardTo), signal);
}

// Forks and execs arguments[0], looked up in PATH by execvp; the argv pointers point into
// arguments. Returns the child's pid, or -1 when fork fails; a failed exec shows up only as the
// child's exit status 127.
pid_t spawn(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        // Runs only when exec failed; _exit leaves the parent's atexit handlers and unflushed
        // streams, copied by the fork, untouched.
        std::perror(argv[0]);
        ::_exit(127);
    }
    return pid;
}

// Blocks until pid ends, retrying when a signal interrupts waitpid. A death by signal N gives
// 128+N, so SIGTERM (15) gives 143; any other waitpid error gives 127.
int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// True only when the child started and exited with status 0.
bool run(const std::vector<std::string>& arguments)
{
    const pid_t pid = spawn(arguments);
    return pid > 0 && waitFor(pid) == 0;
}

// Success is read from the stream after close, so a failed open, write or flush each gives false.
bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::trunc);
    file << text;
    file.close();
    return bool(file);
}

// Looks for an executable named name in each PATH entry, plus the sbin folders appended after
// them, so ip is found there even when PATH leaves them out.
bool hasProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    paths += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    // The <= lets the last entry, which has no colon after it, be read: for "/a:/b" the entries
    // are [0,2) and [3,5), then start becomes 6 and the loop ends. Empty entries (end == start)
    // are skipped.
    while (start <= paths.size()) {
        const std::size_t end = std::min(paths.find(':', start), paths.size());
        if (end > start && ::access((paths.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The namespaces, links, files and responder of one test program, removed again by the destructor.
constexpr const char* RefusingResolverAddress = "127.0.0.1"; // nothing listens on port 53: refused at once

// One name server, asked once with a time-out of 1 s.
std::string resolvConf(const char* nameServer)
{
    // timeout:1 attempts:1 keep a lookup against a server that never answers to about one second.
    return std::string("nameserver ") + nameServer + "\noptions timeout:1 attempts:1\n";
}

// Everything build makes is recorded as it is made (added_, dir_, responder_), so a build that
// fails halfway leaves the destructor exactly the pieces to remove.
class Lab {
public:
    // Files in /etc/netns/<name> are mounted over /etc by ip netns exec in that namespace, which
    // is how the client gets its own hosts and resolv.conf.
    Lab()
        : client_("emc" + std::to_string(::getpid())), host_("emh" + std::to_string(::getpid())),
          router_("emr" + std::to_string(::getpid())), etc_("/etc/netns/" + client_)
    {
    }
    // A copy would delete the same namespaces and signal the same responder a second time.
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    ~Lab()
    {
        // Signalled and then reaped, so no responder process is left behind.
        if (responder_ > 0) {
            ::kill(responder_, SIGTERM);
            waitFor(responder_);
        }
        for (const std::string& name : added_)
            run({"ip", "netns", "delete", name});
        // Errors are ignored so the teardown goes on past folders that were never made or are
        // already gone.
        std::error_code ignored;
        std::filesystem::remove_all(etc_, ignored);
        // dir_ stays empty when mkdtemp failed.
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }

    // Empty when everything is in place, else what failed.
    std::string build()
    {
        // mkdtemp replaces the Xs in place and creates the folder, so the template must be a
        // writable array.
        char dirTemplate[] = "/tmp/echomir-hosts-XXXXXX";
        if (::mkdtemp(dirTemplate) == nullptr)
            return "cannot make a folder in /tmp";
        dir_ = dirTemplate;

        // Each namespace is recorded right after it is added, before its loopback is set up, so a
        // later failure still deletes it.
        for (const std::string& name : {client_, host_, router_}) {
            if (!run({"ip", "netns", "add", name}))
                return "ip netns add " + name + " failed";
            added_.push_back(name);
            if (!ip(name, {"link", "set", "lo", "up"}))
                return "no loopback in " + name;
        }
        const bool linked =
            ip(client_, {"link", "add", "c0", "type", "veth", "peer", "name", "h0", "netns", host_}) &&
            ip(client_, {"link", "add", "c1", "type", "veth", "peer", "name", "r0", "netns", router_}) &&
            ip(router_, {"link", "add", "r1", "type", "veth", "peer", "name", "r2"}) &&
            ip(client_, {"address", "add", "192.0.2.1/26", "dev", "c0"}) &&
            ip(client_, {"address", "add", "192.0.2.65/26", "dev", "c1"}) &&
            ip(host_, {"address", "add", "192.0.2.2/26", "dev", "h0"}) &&
            ip(router_, {"address", "add", "192.0.2.66/26", "dev", "r0"}) &&
            ip(router_, {"address", "add", "192.0.2.129/26", "dev", "r1"}) &&
            ip(client_, {"link", "set", "c0", "up"}) && ip(client_, {"link", "set", "c1", "up"}) &&
            ip(host_, {"link", "set", "h0", "up"}) && ip(router_, {"link", "set", "r0", "up"}) &&
            ip(router_, {"link", "set", "r1", "up"}) && ip(router_, {"link", "set", "r2", "up"}) &&
            ip(client_, {"route", "add", "192.0.2.128/26", "via", "192.0.2.66"}) &&
            // The silent name server: its link address is known, so queries to it leave at once, and
            // the host namespace drops frames that are not its own.
            ip(client_, {"neigh", "add", TestHosts::SilentResolverAddress, "lladdr", "02:00:5e:00:02:03", "dev", "c0",
                         "nud", "permanent"});
        if (!linked)
            return "cannot link the test namespaces (no veth links?)";
        // The same again in IPv6. Without duplicate address detection (nodad) the addresses are usable
        // at once; the router's far link takes no more than the IPv6 minimum MTU, and two routes of
        // the router refuse what they get, one without a route, one administratively prohibited.
        const bool linked6 =
            ip(client_, {"-6", "address", "add", "2001:db8:1::1/64", "dev", "c0", "nodad"}) &&
            ip(client_, {"-6", "address", "add", "2001:db8:2::1/64", "dev", "c1", "nodad"}) &&
            ip(host_, {"-6", "address", "add", "2001:db8:1::2/64", "dev", "h0", "nodad"}) &&
            ip(router_, {"-6", "address", "add", "2001:db8:2::2/64", "dev", "r0", "nodad"}) &&
            ip(router_, {"-6", "address", "add", "2001:db8:3::1/64", "dev", "r1", "nodad"}) &&
            ip(router_, {"link", "set", "r1", "mtu", "1280"}) &&
            ip(client_, {"-6", "route", "add", "2001:db8:3::/48", "via", "2001:db8:2::2"}) &&
            ip(router_, {"-6", "route", "add", "unreachable", "2001:db8:3:4::/64"}) &&
            ip(router_, {"-6", "route", "add", "prohibit", "2001:db8:3:5::/64"});
        if (!linked6)
            return "cannot give the test namespaces their IPv6 addresses";
        // The router forwards, and answers every expired packet: the kernel would rate-limit its errors.
        if (!sysctl(router_, "net/ipv4/ip_forward", "1") || !sysctl(router_, "net/ipv4/icmp_ratelimit", "0") ||
            !sysctl(host_, "net/ipv4/icmp_ratelimit", "0") || !sysctl(router_, "net/ipv6/conf/all/forwarding", "1") ||
            !sysctl(router_, "net/ipv6/icmp/ratelimit", "0") || !sysctl(host_, "net/ipv6/icmp/ratelimit", "0"))
            return "cannot set up the router namespace";

        // The error_code form turns a failure to create the folder into a build error instead of
        // an exception.
        std::error_code error;
        std::filesystem::create_directories(etc_, error);
        // double.echomir.test is listed twice, once per family, so a lookup of it can give both of
        // the responder's addresses.
        const bool etc = !error &&
                         writeFile(etc_ + "/hosts", "127.0.0.1\tlocalhost\n"
                                                    "192.0.2.1\tposte.echomir.test poste\n"
                                                    "192.0.2.2\tcible.echomir.test cible\n"
                                                    "192.0.2.66\trouteur.echomir.test routeur\n"
                                                    "2001:db8:1::2\tcible6.echomir.test cible6\n"
                                                    "192.0.2.2\tdouble.echomir.test\n"
                                                    "2001:db8:1::2\tdouble.echomir.test\n") &&
                         writeFile(etc_ + "/resolv.conf", resolvConf(RefusingResolverAddress));
        if (!etc)
            return "cannot write " + etc_;
        // Started last, once the host namespace and its files are complete.
        return startResponder();
    }

    const std::string& client() const { return client_; }
    const std::string& dir() const { return dir_; }

private:
    // Runs the command inside namespace name; arguments is a copy, so the prefix goes into the
    // copy.
    static bool ip(const std::string& name, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"ip", "-n", name});
        return run(arguments);
    }

    // Writes a setting of another network namespace: /proc/sys/net shows the writer's own namespace.
    static bool sysctl(const std::string& name, const std::string& key, const std::string& value)
    {
        // The own namespace is opened first so the thread can come back to it; O_CLOEXEC keeps
        // both descriptors out of the children that spawn starts.
        const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int other = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        bool written = false;
        // setns moves only the calling thread, and only after both opens succeeded.
        if (own >= 0 && other >= 0 && ::setns(other, CLONE_NEWNET) == 0) {
            written = writeFile("/proc/sys/" + key, value + "\n");
            if (::setns(own, CLONE_NEWNET) != 0)
                std::abort(); // the rest of the set-up would land in the wrong namespace
        }
        // Closed in every case, also when setns or one of the opens failed.
        if (own >= 0)
            ::close(own);
        if (other >= 0)
            ::close(other);
        return written;
    }

    // The behaviour file exists, empty, before the responder starts; the inner run's TestHosts
    // constructor then writes the default behaviour into it. Readiness is the file ready appearing
    // in dir_, polled every 10 ms for up to 500 tries, about 5 s.
    std::string startResponder()
    {
        writeFile(dir_ + "/behaviour", "");
        // ECHOMIR_ECHO_RESPONDER is the path of the responder executable, the same one
        // unavailableReason checks.
        responder_ = spawn({"ip", "netns", "exec", host_, ECHOMIR_ECHO_RESPONDER, dir_});
        if (responder_ <= 0)
            return "cannot start the echo responder";
        for (int tries = 0; tries < 500; ++tries) {
            if (::access((dir_ + "/ready").c_str(), F_OK) == 0)
                return {};
            int status = 0;
            // A return equal to the pid means the responder already exited; clearing responder_
            // keeps the destructor from signalling and waiting for a process already reaped.
            if (::waitpid(responder_, &status, WNOHANG) == responder_) {
                responder_ = 0;
                return "the echo responder stopped at its start";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The responder is still running here, and responder_ stays set so the destructor stops
        // it.
        return "the echo responder did not start";
    }

    std::string client_;
    std::string host_;
    std::string router_;
    std::string etc_;
    std::string dir_;
    // Only the namespaces that ip netns add created, in the order made.
    std::vector<std::string> added_;
    // 0 while no responder runs.
    pid_t responder_ = 0;
};

// Empty when root, ip and the responder executable are all present; any text becomes the whyNot of
// every TestHosts in the run.
std::string unavailableReason()
{
    if (::geteuid() != 0)
        return "test hosts skipped: network namespaces need root";
    if (!hasProgram("ip"))
        return "test hosts skipped: ip (iproute2) is not installed";
    if (::access(ECHOMIR_ECHO_RESPONDER, X_OK) != 0)
        return std::string("test hosts skipped: no echo responder at ") + ECHOMIR_ECHO_RESPONDER;
    return {};
}

} // namespace

// Without the folder variable, whyNot_ takes the reason passed on by TestHosts::main, or a default
// one. When available, both files are rewritten, so behaviour or resolver set by an earlier test
// never carry over.
TestHosts::TestHosts()
{
    dir_ = qEnvironmentVariable(DirVariable);
    if (dir_.isEmpty()) {
        whyNot_ = qEnvironmentVariable(WhyNotVariable);
        if (whyNot_.isEmpty())
            whyNot_ = QStringLiteral("test hosts skipped: the program was not started by ECHOMIR_TEST_HOSTS_MAIN");
        return;
    }
    setBehaviour({});
    setResolver(RefusingResolverAddress);
}

void TestHosts::setBehaviour(const ResponderBehaviour& behaviour)
{
    if (!available())
        return;
    // Replaced whole: the responder reads the file for every request and must never see half of it.
    QSaveFile file(dir_ + QStringLiteral("/behaviour"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the responder's behaviour in %s", qPrintable(dir_));
    // One key=value per line; the defaults give answer=reply, delayMs=0, duplicateAfterMs=-1,
    // decoy=none and dropEvery=0.
    std::string text = "answer=" + std::string(answerName(behaviour.answer)) + "\n";
    text += "delayMs=" + std::to_string(behaviour.delayMs) + "\n";
    text += "duplicateAfterMs=" + std::to_string(behaviour.duplicateAfterMs) + "\n";
    text += "decoy=" + std::string(decoyName(behaviour.decoy)) + "\n";
    text += "dropEvery=" + std::to_string(behaviour.dropEvery) + "\n";
    file.write(text.data(), qint64(text.size()));
    // commit puts the new file in place only when every write succeeded; otherwise the old
    // behaviour stays and qFatal stops the program.
    if (!file.commit())
        qFatal("cannot write the responder's behaviour in %s", qPrintable(dir_));
}

void TestHosts::setResolver(const char* nameServer)
{
    if (!available())
        return;
    // Written in place: inside the client namespace /etc/resolv.conf is the namespace's own file mounted
    // over it, which a replaced file would no longer be. The C library reads it anew when it changes.
    QFile file(QStringLiteral("/etc/resolv.conf"));
    const std::string text = resolvConf(nameServer);
    // Truncate empties the file first, so a shorter text leaves no tail of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.data(), qint64(text.size())) < 0)
        qFatal("cannot write the client's resolv.conf");
}

// The last line of dir_/held counts microseconds: a last line of 1500 gives 1.5 ms. No file, an
// empty file or an unavailable run gives -1.
double TestHosts::lastHoldMs() const
{
    QFile log(dir_ + QStringLiteral("/held"));
    if (!available() || !log.open(QIODevice::ReadOnly))
        return -1;
    // trimmed drops the final newline, so last() is the latest entry and not an empty line after
    // it.
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    return lines.last().isEmpty() ? -1 : lines.last().toDouble() / 1000;
}

bool TestHosts::useSocket(SocketKind kind) const
{
    if (!available())
        return false;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    // "1 0" is an empty range, its low end above its high end, so no group, root's included, may
    // open a datagram ping socket; "0 0" admits group 0. Written in the inner run, this is the
    // client namespace's setting.
    return range.open(QIODevice::WriteOnly) && range.write(kind == RawSocket ? "1 0\n" : "0 0\n") > 0;
}

void TestHosts::addSocketRows(const char* name, const std::function<void(QTestData&)>& values)
{
    for (const SocketKind kind : {RawSocket, DatagramSocket}) {
        // Rows are named like "echo, raw socket" and "echo, datagram socket"; the kind's int comes
        // first, then whatever values streams in.
        QTestData& row = QTest::addRow("%s, %s socket", name, kind == RawSocket ? "raw" : "datagram") << int(kind);
        values(row);
    }
}

int TestHosts::main(int argc, char** argv, const std::function<int(int, char**)>& body)
{
    // The inner run: the outer run set this variable before starting it.
    if (std::getenv(DirVariable) != nullptr)
        return body(argc, argv);
    std::string why = unavailableReason();
    if (!why.empty()) {
        ::setenv(WhyNotVariable, why.c_str(), 1);
        return body(argc, argv);
    }

    // The handlers go in before the build, so a signal during it only sets stopRequested and the
    // Lab is still removed. Without SA_RESTART an interrupted waitpid fails with EINTR, which
    // waitFor retries.
    struct sigaction action{};
    action.sa_handler = forwardSignal;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    Lab lab;
    why = lab.build();
    // Gives up with 143 whichever signal came; returning lets the Lab destructor clean up.
    if (stopRequested)
        return 128 + SIGTERM;
    if (!why.empty()) {
        ::setenv(WhyNotVariable, ("test hosts skipped: " + why).c_str(), 1);
        return body(argc, argv);
    }

    // The same program again, inside the client namespace with the client's /etc files.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments{"ip", "netns", "exec", lab.client(), self};
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    ::setenv(DirVariable, lab.dir().c_str(), 1);
    const pid_t child = spawn(arguments);
    if (child <= 0)
        return 127;
    // From here a signal is passed on to the child, whose end then ends waitFor.
    forwardTo = child;
    const int status = waitFor(child);
    forwardTo = 0;
    // The Lab is destroyed, and the namespaces removed, when this return leaves the scope.
    return status;
}
