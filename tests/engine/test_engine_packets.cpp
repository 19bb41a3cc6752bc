// What the echo library makes of every packet a socket can hand it: its own reply, a stray answer, an
// ICMP error about its request, or something to pass over, whatever the packet's lengths claim.

#include "platform/IcmpLibrary.h"
#include "platform/IcmpLibraryPacket.h"

#include <QHostAddress>
#include <QTest>
#include <QtEndian>

#include <cstring>

using namespace platform;

// Lets PacketKind be a QTest data column type, as classify_data and classify6_data need it to fill
// their "kind" columns.
Q_DECLARE_METATYPE(PacketKind)

namespace {

// 45 characters padded with 11 spaces make 56 bytes of echo data. Every echo built below carries
// these bytes unless a row passes others.
const QByteArray ProbeData = QByteArray("Echomir echo request: are you there, my host?") + QByteArray(11, ' ');
// Local is where requests leave from and errors arrive. Host is the probe's destination. Router is
// a third sender, used for errors from the path and for replies that must count as strays.
const QString Local = QStringLiteral("192.0.2.1");
const QString Host = QStringLiteral("192.0.2.2");
const QString Router = QStringLiteral("192.0.2.129");
// Kept in host order. putNet16 writes them to the wire big-endian, and probe() swaps them with
// qToBigEndian, so both paths land on the same bytes.
constexpr std::uint16_t Identifier = 0x1234;
constexpr std::uint16_t Sequence = 7;

// QHostAddress gives the address in host order, and qToBigEndian turns it into wire order. A
// memcpy of the result then lays down c0 00 02 02 for 192.0.2.2.
std::uint32_t address(const QString& dotted)
{
    return qToBigEndian(QHostAddress(dotted).toIPv4Address());
}

// Holds the array's pointer and size. The QByteArray must therefore stay alive and unchanged for
// as long as the Bytes is used.
Bytes bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
}

// The request that every classify row is judged against: Host as destination, identifier and
// sequence in network order, and ProbeData as the expected reply data.
Probe probe()
{
    return {HostAddress::fromIpv4(address(Host)), qToBigEndian(Identifier), qToBigEndian(Sequence), bytesOf(ProbeData)};
}

// Big-endian at the given offset: 0x4000 becomes the bytes 40 00.
void putNet16(QByteArray& bytes, int at, std::uint16_t value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 0xFF);
}

// The field is zeroed first, so the sum covers the message as if it held no checksum. The result
// goes in with memcpy in memory order, because internetChecksum returns it already in wire order
// (the checksum test compares its raw bytes). A message filled this way sums to 0000.
void fillChecksum(QByteArray& message, int at)
{
    putNet16(message, at, 0);
    const std::uint16_t checksum = internetChecksum(bytesOf(message));
    std::memcpy(message.data() + at, &checksum, sizeof checksum);
}

// Type, code and a checksum make the 4-byte header, then the rest follows. The checksum covers the
// whole message, with no pseudo-header.
QByteArray icmp(int type, int code, const QByteArray& rest)
{
    QByteArray message(4, '\0');
    message[0] = char(type);
    message[1] = char(code);
    message += rest;
    fillChecksum(message, 2);
    return message;
}

// The type picks request or reply (8 or 0 for ICMP, 128 or 129 for ICMPv6). With the defaults, the
// 8-byte header plus ProbeData makes 64 bytes.
QByteArray echo(int type, std::uint16_t identifier = Identifier, std::uint16_t sequence = Sequence,
                const QByteArray& data = ProbeData)
{
    QByteArray rest(4, '\0');
    putNet16(rest, 0, identifier);
    putNet16(rest, 2, sequence);
    return icmp(type, 0, rest + data);
}

// An IP packet; headerWords above 5 adds options.
QByteArray ip(const QString& from, const QString& to, const QByteArray& payload, int protocol = 1, int headerWords = 5)
{
    // Options are left as zero bytes. With headerWords 6 the header is 24 bytes, and its first
    // byte is 0x46.
    QByteArray packet(headerWords * 4, '\0');
    packet[0] = char(0x40 | headerWords);
    putNet16(packet, 2, std::uint16_t(packet.size() + payload.size()));
    putNet16(packet, 6, 0x4000); // don't fragment
    // TTL 63 and the DF flag set here are what classify expects back in classified.ttl and
    // classified.flags.
    packet[8] = char(63);
    packet[9] = char(protocol);
    const std::uint32_t source = address(from);
    const std::uint32_t destination = address(to);
    std::memcpy(packet.data() + 12, &source, 4);
    std::memcpy(packet.data() + 16, &destination, 4);
    fillChecksum(packet, 10);
    return packet + payload;
}

// An ICMP error from a router or the host, quoting what the error is about.
QByteArray error(int type, int code, const QByteArray& quoted, const QString& from = Host)
{
    // Four unused bytes come before the quote, as in every ICMP error. The packet is always
    // addressed to Local.
    return ip(from, Local, icmp(type, code, QByteArray(4, '\0') + quoted));
}

QByteArray quotedRequest(std::uint16_t identifier = Identifier, const QString& to = Host)
{
    // The request's 20-byte IP header and only the first 8 bytes of its ICMP message, 28 bytes in
    // all: enough to read the identifier, and the least an ICMP error quotes.
    return ip(Local, to, echo(8, identifier).left(IcmpHeaderSize));
}

// Only the total length changes; the bytes past it stay in the array. This copies a reused receive
// buffer whose tail holds an earlier packet. The header checksum is not recomputed.
QByteArray withTotalLength(QByteArray packet, std::uint16_t totalLength)
{
    putNet16(packet, 2, totalLength);
    return packet;
}

const QString Local6 = QStringLiteral("2001:db8:1::1");
const QString Host6 = QStringLiteral("2001:db8:1::2");
const QString Router6 = QStringLiteral("2001:db8:2::2");

HostAddress address6(const QString& text)
{
    return ipv6Literal(text).value();
}

Probe probe6()
{
    return {address6(Host6), qToBigEndian(Identifier), qToBigEndian(Sequence), bytesOf(ProbeData)};
}

// An IPv6 header and its payload: ICMPv6 unless another next header is given.
QByteArray ip6(const QString& from, const QString& to, const QByteArray& payload, int nextHeader = 58)
{
    // Fixed 40-byte header, version 6, hop limit 64. The payload length excludes the header,
    // unlike IPv4's total length.
    QByteArray packet(40, '\0');
    packet[0] = char(0x60);
    putNet16(packet, 4, std::uint16_t(payload.size()));
    packet[6] = char(nextHeader);
    packet[7] = char(64);
    std::memcpy(packet.data() + 8, address6(from).bytes.data(), 16);
    std::memcpy(packet.data() + 24, address6(to).bytes.data(), 16);
    return packet + payload;
}

// An ICMPv6 error quoting the packet it is about. Its checksum is the kernel's to check.
QByteArray error6(int type, int code, const QByteArray& quoted)
{
    // No IP header around it, because an ICMPv6 socket hands over only the message. The checksum
    // icmp() fills in has no pseudo-header.
    return icmp(type, code, QByteArray(4, '\0') + quoted);
}

QByteArray quotedRequest6(std::uint16_t identifier = Identifier, const QString& to = Host6)
{
    // Unlike the IPv4 quote, this one keeps the whole 64-byte request, so the quote is 104 bytes.
    // classify6_data cuts it to 40 where only the header is wanted.
    return ip6(Local6, to, echo(128, identifier));
}

} // namespace

// Checks the packet library directly on hand-built bytes, with no socket or network.
class TestEnginePackets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checksum_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("checksum");
        // 0001 + f203 + f4f5 + f6f7 = 0x2ddf0. Folding the carry gives ddf2, and its complement is
        // 220d, stored as the bytes 22 0d.
        QTest::newRow("the textbook example") << QByteArray::fromHex("0001f203f4f5f6f7") << QByteArray::fromHex("220d");
        // The odd byte counts as f200: 0001 + f200 = f201, whose complement is 0dfe.
        QTest::newRow("odd length: the last byte is the high half") << QByteArray::fromHex("0001f2") << QByteArray::fromHex("0dfe");
        QTest::newRow("nothing") << QByteArray() << QByteArray::fromHex("ffff");
        QTest::newRow("a message with its checksum") << echo(0) << QByteArray::fromHex("0000");
    }
    // The raw memory bytes of the result are compared, so the expected values hold on any host
    // byte order only if the function returns wire order.
    void checksum()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, checksum);
        const std::uint16_t sum = internetChecksum(bytesOf(bytes));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&sum), 2), checksum);
    }

    void echoRequestIsWhatAReplyAnswers()
    {
        // The bytes must match echo(8) exactly, checksum included, so the request sent is the one
        // whose reply classify accepts.
        const std::vector<unsigned char> request = echoRequest(probe());
        const QByteArray sent(reinterpret_cast<const char*>(request.data()), qsizetype(request.size()));
        QCOMPARE(sent, echo(8));
    }

    void classify_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("raw");        // a whole IP packet, or the ICMP message of a datagram socket
        QTest::addColumn<QString>("sender");  // the datagram's sender; for a raw packet, the one expected
        QTest::addColumn<PacketKind>("kind");
        QTest::addColumn<IpStatus>("status");

        // Sender defaults to Host. For raw rows the classifier reads the sender from the packet,
        // and this column is only what `from` must equal.
        const auto raw = [](const char* name, const QByteArray& packet, PacketKind kind, IpStatus status = IpStatus::IP_SUCCESS,
                            const QString& sender = Host) {
            QTest::newRow(name) << packet << true << sender << kind << status;
        };
        raw("reply", ip(Host, Local, echo(0)), PacketKind::Reply);
        raw("reply after IP options", ip(Host, Local, echo(0), 1, 6), PacketKind::Reply);
        // Six bytes past the total length are not part of the packet and must not spoil the match.
        raw("reply with padding past its length", ip(Host, Local, echo(0)) + QByteArray(6, 'x'), PacketKind::Reply);
        raw("reply from another host", ip(Router, Local, echo(0)), PacketKind::Stray, {}, Router);
        raw("reply to another identifier", ip(Host, Local, echo(0, 0x4321)), PacketKind::Stray);
        raw("reply to an earlier request", ip(Host, Local, echo(0, Identifier, Sequence - 1)), PacketKind::Stray);
        QByteArray otherData = ProbeData;
        otherData[3] = 'X';
        raw("reply with other data", ip(Host, Local, echo(0, Identifier, Sequence, otherData)), PacketKind::Stray);
        raw("reply with data cut short", ip(Host, Local, echo(0, Identifier, Sequence, ProbeData.left(20))),
            PacketKind::Stray);
        QByteArray damaged = ip(Host, Local, echo(0));
        // Offset 30 is the third data byte (20 IP plus 8 ICMP bytes before it). Other data alone
        // would make a Stray, but the broken ICMP checksum makes it Ignore, so the checksum is
        // judged first.
        damaged[30] = char(damaged[30] ^ 1);
        raw("reply with a bad checksum", damaged, PacketKind::Ignore);
        raw("our own request, seen on loopback", ip(Local, Host, echo(8)), PacketKind::Ignore, {}, Local);

        raw("host unreachable", error(3, 1, quotedRequest()), PacketKind::Error, IpStatus::IP_DEST_HOST_UNREACHABLE);
        raw("network unreachable", error(3, 0, quotedRequest(), Router), PacketKind::Error, IpStatus::IP_DEST_NET_UNREACHABLE,
            Router);
        raw("fragmentation needed", error(3, 4, quotedRequest(), Router), PacketKind::Error, IpStatus::IP_PACKET_TOO_BIG, Router);
        raw("time exceeded in transit", error(11, 0, quotedRequest(), Router), PacketKind::Error,
            IpStatus::IP_TTL_EXPIRED_TRANSIT, Router);
        raw("time exceeded in reassembly", error(11, 1, quotedRequest()), PacketKind::Error, IpStatus::IP_TTL_EXPIRED_REASSEM);
        raw("parameter problem", error(12, 0, quotedRequest()), PacketKind::Error, IpStatus::IP_PARAM_PROBLEM);
        raw("source quench", error(4, 0, quotedRequest()), PacketKind::Error, IpStatus::IP_SOURCE_QUENCH);
        // A quote longer than the 28-byte minimum, here the whole 84-byte request, still matches.
        raw("error quoting the whole request", error(3, 3, ip(Local, Host, echo(8))), PacketKind::Error,
            IpStatus::IP_DEST_PORT_UNREACHABLE);
        raw("error about another host's request", error(3, 1, quotedRequest(Identifier, Router)), PacketKind::Ignore);
        raw("error about another identifier", error(3, 1, quotedRequest(0x4321)), PacketKind::Ignore);
        raw("error about a UDP packet", error(3, 3, ip(Local, Host, echo(8).left(8), 17)), PacketKind::Ignore);
        // Without any ICMP bytes in the quote there is no identifier to match.
        raw("error quoting no more than an IP header", error(3, 1, ip(Local, Host, {})), PacketKind::Ignore);
        raw("redirect: no error of an echo", error(5, 1, quotedRequest(), Router), PacketKind::Ignore, {}, Router);

        // Lengths that lie. The buffer a socket reads into is reused, so bytes past a packet's own
        // length are the remains of an earlier one: here a quote of our own request.
        const QByteArray unreachable = error(3, 1, quotedRequest());
        QByteArray cutError = withTotalLength(unreachable, 20 + 4);
        // The 4 ICMP bytes left are 03 01 and this checksum: 0x0301 + 0xfcfe = 0xffff, whose
        // complement is 0. The checksum passes, so only the 4-byte length is left to reject the
        // packet.
        putNet16(cutError, 22, 0xFFFF - 0x0301); // the 4 bytes left sum up right
        raw("error whose ICMP length is under 8 bytes", cutError, PacketKind::Ignore);
        raw("total length shorter than its IP header", withTotalLength(ip(Host, Local, echo(0)), 12),
            PacketKind::Ignore);
        QByteArray shortHeader = ip(Host, Local, echo(0));
        // Header length 4 words is 16 bytes.
        shortHeader[0] = char(0x44);
        raw("header length under 20 bytes", shortHeader, PacketKind::Ignore);
        QByteArray longHeader = ip(Host, Local, echo(0).left(4));
        // Header length 15 words is 60 bytes, but the packet holds only 24.
        longHeader[0] = char(0x4F);
        raw("header length past the packet", longHeader, PacketKind::Ignore);
        QByteArray longQuotedHeader = quotedRequest();
        longQuotedHeader[0] = char(0x4F); // 60 bytes of the 28 quoted
        raw("quoted header length past the quote", error(3, 1, longQuotedHeader), PacketKind::Ignore);
        // 19 bytes, one short of the smallest IP header.
        raw("shorter than an IP header", ip(Host, Local, {}).left(19), PacketKind::Ignore);
        raw("nothing", QByteArray(), PacketKind::Ignore);

        // A datagram socket gives the ICMP message alone and names the sender itself. No IP header
        // is present, so there is no TTL or flags to check, and no error rows are built here.
        const auto datagram = [](const char* name, const QByteArray& message, const QString& sender, PacketKind kind) {
            QTest::newRow(name) << message << false << sender << kind << IpStatus::IP_SUCCESS;
        };
        datagram("datagram: reply", echo(0), Host, PacketKind::Reply);
        datagram("datagram: reply from another host", echo(0), Router, PacketKind::Stray);
        datagram("datagram: reply to another request", echo(0, Identifier, Sequence + 1), Host, PacketKind::Stray);
        // 7 bytes, one short of the 8-byte echo header.
        datagram("datagram: shorter than an ICMP header", echo(0).left(7), Host, PacketKind::Ignore);
    }
    void classify()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, raw);
        QFETCH(QString, sender);
        QFETCH(PacketKind, kind);
        QFETCH(IpStatus, status);
        // Raw rows go through classifyPacket, which finds the sender in the IP header. Datagram
        // rows pass the sender to classifyMessage.
        const Classified classified = raw ? classifyPacket(bytesOf(bytes), probe())
                                          : classifyMessage(bytesOf(bytes), HostAddress::fromIpv4(address(sender)), probe());
        QCOMPARE(classified.kind, kind);
        QCOMPARE(classified.status, status);
        // An ignored packet is only checked for kind and status.
        if (kind == PacketKind::Ignore)
            return;
        QCOMPARE(classified.from.ipv4(), address(sender));
        const QByteArray data(reinterpret_cast<const char*>(classified.data.data()), qsizetype(classified.data.size()));
        // Only a reply gives data back; strays and errors give none.
        QCOMPARE(data, kind == PacketKind::Reply ? ProbeData : QByteArray());
        if (raw) {
            QCOMPARE(int(classified.ttl), 63);
            QCOMPARE(int(classified.flags), int(IP_FLAG_DF));
        }
    }

    // ICMPv6 messages, as both ICMPv6 sockets read them; each error gives the status of the ICMP
    // error that says the same.
    void classify6_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<PacketKind>("kind");
        QTest::addColumn<IpStatus>("status");
        // Sender defaults to Host6, the probe's destination.
        const auto row = [](const char* name, const QByteArray& message, PacketKind kind,
                            IpStatus status = IpStatus::IP_SUCCESS, const QString& sender = Host6) {
            QTest::newRow(name) << message << sender << kind << status;
        };
        row("reply", echo(129), PacketKind::Reply);
        row("reply from another host", echo(129), PacketKind::Stray, {}, Router6);
        row("reply to another identifier", echo(129, 0x4321), PacketKind::Stray);
        row("reply to an earlier request", echo(129, Identifier, Sequence - 1), PacketKind::Stray);
        row("reply with data cut short", echo(129, Identifier, Sequence, ProbeData.left(20)), PacketKind::Stray);
        row("our own request, seen on loopback", echo(128), PacketKind::Ignore, {}, Local6);
        // Type 0 is the IPv4 echo reply; in ICMPv6 it is not a reply.
        row("an ICMP echo reply type", echo(0), PacketKind::Ignore);
        row("shorter than a header", echo(129).left(7), PacketKind::Ignore);

        const QByteArray quoted = quotedRequest6();
        // Type 1 is destination unreachable. Its codes 0, 1, 3, 4 and 6 give the statuses of the
        // matching ICMP unreachable errors. Types 2, 3 and 4 are packet too big, time exceeded and
        // parameter problem.
        row("no route", error6(1, 0, quoted), PacketKind::Error, IpStatus::IP_DEST_NET_UNREACHABLE, Router6);
        row("administratively prohibited", error6(1, 1, quoted), PacketKind::Error,
            IpStatus::IP_DEST_HOST_UNREACHABLE, Router6);
        row("address unreachable", error6(1, 3, quoted), PacketKind::Error, IpStatus::IP_DEST_HOST_UNREACHABLE);
        row("port unreachable", error6(1, 4, quoted), PacketKind::Error, IpStatus::IP_DEST_PORT_UNREACHABLE);
        row("reject route", error6(1, 6, quoted), PacketKind::Error, IpStatus::IP_DEST_HOST_UNREACHABLE, Router6);
        row("packet too big", error6(2, 0, quoted), PacketKind::Error, IpStatus::IP_PACKET_TOO_BIG, Router6);
        row("hop limit exceeded", error6(3, 0, quoted), PacketKind::Error, IpStatus::IP_TTL_EXPIRED_TRANSIT, Router6);
        row("reassembly time exceeded", error6(3, 1, quoted), PacketKind::Error, IpStatus::IP_TTL_EXPIRED_REASSEM);
        row("parameter problem", error6(4, 0, quoted), PacketKind::Error, IpStatus::IP_PARAM_PROBLEM);
        // Only the 40-byte header is left, with no ICMPv6 message to read an identifier from.
        row("error quoting the header only", error6(1, 3, quoted.left(40)), PacketKind::Ignore);
        row("error about another destination", error6(1, 3, quotedRequest6(Identifier, Router6)), PacketKind::Ignore);
        row("error about another identifier", error6(1, 3, quotedRequest6(0x4321)), PacketKind::Ignore);
        row("error about a UDP packet", error6(1, 4, ip6(Local6, Host6, echo(128), 17)), PacketKind::Ignore);
        // The quote's version is 4, so it does not describe an ICMPv6 request.
        row("error quoting an IPv4 packet", error6(1, 3, ip(Local, Host, echo(8))), PacketKind::Ignore);
        row("redirect: no error of an echo", error6(137, 0, quoted), PacketKind::Ignore, {}, Router6);
    }
    void classify6()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, sender);
        QFETCH(PacketKind, kind);
        QFETCH(IpStatus, status);
        const Classified classified = classifyMessage6(bytesOf(message), address6(sender), probe6());
        QCOMPARE(classified.kind, kind);
        QCOMPARE(classified.status, status);
        // Unlike classify, the sender is checked on every row, ignored ones included.
        QVERIFY(classified.from == address6(sender));
        const QByteArray data(reinterpret_cast<const char*>(classified.data.data()), qsizetype(classified.data.size()));
        QCOMPARE(data, kind == PacketKind::Reply ? ProbeData : QByteArray());
    }

    // The request leaves its checksum to the kernel; the rest is the ICMP request's, with its own type.
    void ipv6RequestIsTheProbe()
    {
        const std::vector<unsigned char> request = echoRequest6(probe6());
        const QByteArray bytes(reinterpret_cast<const char*>(request.data()), qsizetype(request.size()));
        // The expected request is the ICMPv6 echo with its checksum field zeroed.
        QByteArray expected = echo(128);
        putNet16(expected, 2, 0);
        QCOMPARE(bytes, expected);
        QVERIFY(isProbeRequest6(bytesOf(bytes), probe6()));
        // The same type-128 bytes must not pass the IPv4 request check.
        QVERIFY(!isProbeRequest(bytesOf(bytes), probe6()));
    }
};

// Runs the tests under a plain core application, with no GUI.
QTEST_GUILESS_MAIN(TestEnginePackets)
#include "test_engine_packets.moc"
