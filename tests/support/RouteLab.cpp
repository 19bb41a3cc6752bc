/*
 * Builds the lab by putting every ip and sysctl command into one shell script and running it with
 * sh -e, so the first failing command ends the script and the constructor sets whyNot_. Each node
 * is a network namespace named prefix_ plus the node's name, reached everywhere through ns().
 * After construction, the loss, rate-limit, silence, switch and split methods each run a short
 * script against r2 or r3 and return whether it succeeded. inClient moves only the calling thread.
 * The destructor deletes the namespaces, and with them their veth ends, routes and nft tables.
 */
#include "support/RouteLab.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// The seven node names, each appended to prefix_ to give a namespace; the destructor deletes
// exactly these.
const char* const Nodes[] = {"c", "r1", "r2", "r3", "r4", "r4b", "d"};

// The links: the two ends, and the link's number k, which gives 192.0.2.(4k+1)/30 and
// 2001:db8:k::1/64 to the first end, .(4k+2) and ::2 to the second.
struct Link {
    const char* first;
    const char* second;
    int k;
};
// Links 0 to 4 run from c to d in hop order, 5 joins r3 to r4b and 6 joins r4b to d. The veth
// device is named l<k> at both ends, so in r3, l2 faces r2 and l3 faces r4.
const Link Links[] = {{"c", "r1", 0},  {"r1", "r2", 1},  {"r2", "r3", 2},  {"r3", "r4", 3},
                      {"r4", "d", 4},  {"r3", "r4b", 5}, {"r4b", "d", 6}};

QString v4(int k, int end) { return QStringLiteral("192.0.2.%1").arg(4 * k + end); }
// In the short form addresses are shown in: link 0 is 2001:db8::/64.
QString v6(int k, int end)
{
    // Link 3 end 2 gives 2001:db8:3::2; link 0 end 1 gives 2001:db8::1.
    return k == 0 ? QStringLiteral("2001:db8::%1").arg(end) : QStringLiteral("2001:db8:%1::%2").arg(k).arg(end);
}

} // namespace

RouteLab::RouteLab()
{
    // The count is kept per process, so two labs in one process get different names, e.g.
    // rlab4242_0 and rlab4242_1. It is taken before the root check, so a lab that is not available
    // still uses up a number.
    static int labs = 0;
    prefix_ = QStringLiteral("rlab%1_%2").arg(QCoreApplication::applicationPid()).arg(labs++);
    if (geteuid() != 0) {
        whyNot_ = QStringLiteral("the route lab needs root");
        return;
    }
    // Each tool is looked for on PATH, then in /usr/sbin and /sbin.
    for (const char* tool : {"ip", "nft", "sysctl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
            && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()) {
            whyNot_ = QStringLiteral("the route lab needs %1").arg(QString::fromLatin1(tool));
            return;
        }

    QStringList script;
    for (const char* node : Nodes) {
        const QString n = ns(QString::fromLatin1(node));
        // In every namespace: loopback up, forwarding for both families, no duplicate address
        // detection so IPv6 addresses are usable at once, no ICMP rate limit so every probe is
        // answered, and every group allowed to open ICMP echo sockets without privilege.
        script << QStringLiteral("ip netns add %1").arg(n)
               << QStringLiteral("ip -n %1 link set lo up").arg(n)
               << QStringLiteral("ip netns exec %1 sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1 "
                                 "net.ipv6.conf.default.accept_dad=0 net.ipv4.icmp_ratelimit=0 "
                                 "net.ipv6.icmp.ratelimit=0 net.ipv4.ping_group_range='0 2147483647'")
                      .arg(n);
    }
    for (const Link& link : Links) {
        const QString a = ns(QString::fromLatin1(link.first));
        const QString b = ns(QString::fromLatin1(link.second));
        const QString name = QStringLiteral("l%1").arg(link.k);
        script << QStringLiteral("ip -n %1 link add %2 type veth peer name %2 netns %3").arg(a, name, b)
               << QStringLiteral("ip -n %1 addr add %2/30 dev %3").arg(a, v4(link.k, 1), name)
               << QStringLiteral("ip -n %1 addr add %2/30 dev %3").arg(b, v4(link.k, 2), name)
               << QStringLiteral("ip -n %1 addr add %2/64 dev %3 nodad").arg(a, v6(link.k, 1), name)
               << QStringLiteral("ip -n %1 addr add %2/64 dev %3 nodad").arg(b, v6(link.k, 2), name)
               << QStringLiteral("ip -n %1 link set %2 up").arg(a, name)
               << QStringLiteral("ip -n %1 link set %2 up").arg(b, name);
    }
    // Towards the destination through the next router, back to the client through the one before.
    struct Route {
        const char* node;
        int forwardLink;  // -1: none
        int backLink;     // -1: none
        int forwardEnd;   // which end of the link is the next router
    };
    const Route routes[] = {{"c", 0, -1, 2},  {"r1", 1, -1, 2}, {"r2", 2, 1, 2}, {"r3", 3, 2, 2},
                            {"r4", -1, 3, 0}, {"r4b", -1, 5, 0}, {"d", -1, 4, 0}};
    for (const Route& route : routes) {
        const QString n = ns(QString::fromLatin1(route.node));
        if (route.forwardLink >= 0) {
            script << QStringLiteral("ip -n %1 route add 192.0.2.0/24 via %2").arg(n, v4(route.forwardLink, 2))
                   << QStringLiteral("ip -n %1 -6 route add 2001:db8::/32 via %2").arg(n, v6(route.forwardLink, 2));
            if (route.backLink >= 0)
                script << QStringLiteral("ip -n %1 route add 192.0.2.0/30 via %2").arg(n, v4(route.backLink, 1))
                       << QStringLiteral("ip -n %1 -6 route add 2001:db8::/64 via %2").arg(n, v6(route.backLink, 1));
        } else {
            script << QStringLiteral("ip -n %1 route add 192.0.2.0/24 via %2").arg(n, v4(route.backLink, 1))
                   << QStringLiteral("ip -n %1 -6 route add 2001:db8::/32 via %2").arg(n, v6(route.backLink, 1));
        }
    }
    // r4b reaches the destination's address through its own link to it.
    script << QStringLiteral("ip -n %1 route add 192.0.2.16/30 via %2").arg(ns(QStringLiteral("r4b")), v4(6, 2))
           << QStringLiteral("ip -n %1 -6 route add 2001:db8:4::/64 via %2").arg(ns(QStringLiteral("r4b")), v6(6, 2));
    // A failure leaves whatever namespaces were made so far; the destructor removes them.
    if (!run(script.join(QLatin1Char('\n'))))
        whyNot_ = QStringLiteral("the route lab could not be built");
}

// Runs even for a lab that was never built: each deletion's error text goes to /dev/null and the
// result is not checked.
RouteLab::~RouteLab()
{
    QStringList script;
    for (const char* node : Nodes)
        script << QStringLiteral("ip netns del %1 2>/dev/null").arg(ns(QString::fromLatin1(node)));
    script << QStringLiteral("true");
    run(script.join(QLatin1Char('\n')));
}

QString RouteLab::hopAddress(Family family, int hop, bool throughR4b)
{
    // The link on the client's side of each hop, and the hop's end of it.
    const int link = hop == 4 && throughR4b ? 5 : hop - 1;
    return family == IPv4 ? v4(link, 2) : v6(link, 2);
}

bool RouteLab::loseOnLink3To4(int percent)
{
    // The rule sits in r3's forward hook and drops a packet leaving by l3 when a random number
    // from 0 to 99 is below percent. So 25 drops 0 to 24, a quarter of the packets; 0 drops none
    // and 100 drops all. The quoted EOF keeps sh from expanding the rule text.
    return run(QStringLiteral("ip netns exec %1 nft -f - <<'EOF'\n"
                              "table inet lab {\n"
                              "  chain forward { type filter hook forward priority 0; oifname \"l3\" numgen random mod 100 < %2 drop; }\n"
                              "}\n"
                              "EOF")
                   .arg(ns(QStringLiteral("r3")))
                   .arg(percent));
}

bool RouteLab::limitHop2(int intervalMs)
{
    // Gives r2 a rate-limit interval of intervalMs for both families, in place of the 0 set when
    // the lab was built.
    return run(QStringLiteral("ip netns exec %1 sysctl -qw net.ipv4.icmp_ratelimit=%2 net.ipv6.icmp.ratelimit=%2")
                   .arg(ns(QStringLiteral("r2")))
                   .arg(intervalMs));
}

bool RouteLab::silenceHop3()
{
    // The output hook sees only what r3 itself sends, so forwarded packets and r3's echo replies
    // are left alone.
    return run(QStringLiteral("ip netns exec %1 nft -f - <<'EOF'\n"
                              "table inet silent {\n"
                              "  chain output { type filter hook output priority 0;\n"
                              "    icmp type time-exceeded drop; icmpv6 type time-exceeded drop; }\n"
                              "}\n"
                              "EOF")
                   .arg(ns(QStringLiteral("r3"))));
}

bool RouteLab::switchToR4b()
{
    const QString r3 = ns(QStringLiteral("r3"));
    return run(QStringLiteral("ip -n %1 route replace 192.0.2.0/24 via %2\n"
                              "ip -n %1 -6 route replace 2001:db8::/32 via %3")
                   .arg(r3, v4(5, 2), v6(5, 2)));
}

// Packets arriving on l2, from r2, get mark 0 or 1 at random in prerouting at priority -150,
// before the routing decision. Mark 1 selects table 100, whose routes go via r4b; mark 0 falls
// through to the main table and r4. Answers from d reach r3 on l3 unmarked and take the main
// table.
bool RouteLab::splitAtHop4()
{
    // Only what comes from the client's side is balanced: the answers go back the one way.
    return run(QStringLiteral("ip -n %1 route add 192.0.2.0/24 via %2 table 100\n"
                              "ip -n %1 -6 route add 2001:db8::/32 via %3 table 100\n"
                              "ip -n %1 rule add fwmark 1 table 100\n"
                              "ip -n %1 -6 rule add fwmark 1 table 100\n"
                              "ip netns exec %1 nft -f - <<'EOF'\n"
                              "table inet ecmp {\n"
                              "  chain prerouting { type filter hook prerouting priority -150;\n"
                              "    iifname \"l2\" meta mark set numgen random mod 2; }\n"
                              "}\n"
                              "EOF")
                   .arg(ns(QStringLiteral("r3")), v4(5, 2), v6(5, 2)));
}

// setns moves only the calling thread, so the namespace to return to is read from
// /proc/thread-self. Both descriptors are opened before the switch, the client's from the file
// that ip netns keeps under /run/netns. If either open or the switch fails, body is not run.
void RouteLab::inClient(const std::function<void()>& body) const
{
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int client = open(qPrintable(QStringLiteral("/run/netns/%1").arg(ns(QStringLiteral("c")))), O_RDONLY | O_CLOEXEC);
    if (home >= 0 && client >= 0 && setns(client, CLONE_NEWNET) == 0) {
        body();
        setns(home, CLONE_NEWNET);
    }
    if (client >= 0)
        close(client);
    if (home >= 0)
        close(home);
}

// sh -ec runs the script with -e and gets up to 60 s, after which run reports failure. A non-zero
// exit logs the script's standard error; success needs a normal exit with code 0, so a crash
// counts as a failure too.
bool RouteLab::run(const QString& script) const
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
    if (!shell.waitForFinished(60000))
        return false;
    if (shell.exitCode() != 0)
        qWarning("route lab: %s", shell.readAllStandardError().constData());
    return shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

QString RouteLab::ns(const QString& node) const
{
    // e.g. rlab4242_0 plus r4b gives rlab4242_0r4b.
    return prefix_ + node;
}
