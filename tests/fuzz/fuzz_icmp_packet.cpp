// Anyone on the network can send the echo socket any bytes: whatever a packet's lengths claim, taking
// it apart must stay inside it, and only a packet that really answers the request may end the wait.

#include "platform/IcmpLibraryPacket.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace platform;

constexpr unsigned char ProbeData[] = "Echomir echo request: are you there, my host?";
const HostAddress Destination = HostAddress::fromIpv4(0x020200C0); // 192.0.2.2
const HostAddress Destination6 = *ipv6Literal("2001:db8:1::2");

const Probe probe{Destination, 0x3412, 0x0700, Bytes(ProbeData, sizeof ProbeData - 1)};
const Probe probe6{Destination6, 0x3412, 0x0700, Bytes(ProbeData, sizeof ProbeData - 1)};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool within(Bytes part, Bytes whole)
{
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void checkClassified(const Classified& classified, Bytes input, const Probe& sent)
{
    switch (classified.kind) {
    case PacketKind::Reply:
        check(classified.from == sent.destination);
        check(within(classified.data, input));
        check(std::equal(classified.data.begin(), classified.data.end(), sent.data.begin(), sent.data.end()));
        break;
    case PacketKind::Error:
        check(classified.status != IpStatus::IP_SUCCESS && classified.data.empty());
        break;
    case PacketKind::Stray:
    case PacketKind::Ignore:
        check(classified.data.empty());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // libFuzzer hands over a buffer of exactly the input's size: the sanitizer sees any read past it.
    const Bytes input(data, size);
    checkClassified(classifyPacket(input, probe), input, probe);
    checkClassified(classifyMessage(input, Destination, probe), input, probe);
    checkClassified(classifyMessage6(input, Destination6, probe6), input, probe6);
    return 0;
}
