#pragma once

// A path of routers in network namespaces, for tests and benchmarks that trace it. For this lab alone
// (the names carry the pid and a count of the process's labs), IPv4 in 192.0.2.0/24 and IPv6 in 2001:db8::/32:
//
//     client -- r1 -- r2 -- r3 -- r4 -- destination
//                             \-- r4b --/
//
// Every router forwards and answers at once (its ICMP rate limit off); r3 sends through r4 until
// switchToR4b(). Each hop answers from its address on the client's side (hopAddress); the destination
// answers from its own address whichever way the probe came, so that a switch moves hop 4 alone (an
// IPv6 router answers from the address of the link the probe came in by). A program enters
// the client's namespace only for the moment its echo sockets are opened (inClient); the sockets stay
// there. Nothing is added to the machine's own namespace. The namespaces go with the object.
// Without root, ip or nft, available() is false and whyNot() says why.

#include <QString>

#include <functional>

class RouteLab {
public:
    enum Family { IPv4, IPv6 };

    RouteLab();
    ~RouteLab();
    RouteLab(const RouteLab&) = delete;
    RouteLab& operator=(const RouteLab&) = delete;

    bool available() const { return whyNot_.isEmpty(); }
    QString whyNot() const { return whyNot_; }

    // An address r3 and r4 route to each other: every TTL expires at one of them, from 3 to 30 and
    // beyond, as on a path of 30 hops where the destination never answers.
    static constexpr const char* LoopAddress = "192.0.2.99";

    // The address hop (1 to 5, 5 the destination) answers from; hop 4 after the switch is r4b's.
    static QString hopAddress(Family family, int hop, bool throughR4b = false);
    static QString destination(Family family) { return hopAddress(family, 5); }

    // Drops percent % of what r3 forwards to r4, at random: loss on the link between hops 3 and 4.
    bool loseOnLink3To4(int percent);
    // The router of hop 2 answers time-exceeded at most once every intervalMs per peer, after a burst.
    bool limitHop2(int intervalMs);
    // The router of hop 3 sends no time-exceeded at all; it still forwards and answers echoes.
    bool silenceHop3();
    // r3 sends through r4b from now on: hop 4 answers from another address.
    bool switchToR4b();
    // r3 sends each packet from the client through r4 or r4b at random, as two paths of equal cost
    // that balance per packet: hop 4 answers from either address.
    bool splitAtHop4();

    // Runs body with this thread in the client's namespace, then back in the namespace it was in.
    void inClient(const std::function<void()>& body) const;

private:
    bool run(const QString& script) const;
    QString ns(const QString& node) const;

    QString prefix_;
    QString whyNot_;
};
