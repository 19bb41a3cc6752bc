// Anyone on the network can send the echo socket any bytes: whatever a packet's lengths claim, taking
// it apart must stay inside it, and only a packet that really answers the request may end the wait.

#include "platform/EchoPacket.h"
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

// An answer taken apart before anyone knows which probe it is for: its data inside the input, and an
// error always names a failure.
void checkAnswer(const EchoAnswer& answer, Bytes input)
{
    check(within(answer.data, input));
    switch (answer.kind) {
    case EchoAnswer::Kind::Reply:
        break;
    case EchoAnswer::Kind::Error:
        check(answer.status != IpStatus::IP_SUCCESS && answer.data.empty());
        break;
    case EchoAnswer::Kind::Ignore:
        check(answer.data.empty());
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
    checkAnswer(parseIcmpPacket(input), input);
    checkAnswer(parseIcmpMessage(input, Destination), input);
    checkAnswer(parseIcmp6Message(input, Destination6), input);
    // A queued error: its control data (the extended error and who reported it) first, as long as the
    // input's first byte says, then the request it quotes.
    if (!input.empty()) {
        const std::size_t controlSize = std::min<std::size_t>(input[0], input.size() - 1);
        const Bytes control = input.subspan(1, controlSize);
        const Bytes request = input.subspan(1 + controlSize);
        checkAnswer(parseQueuedError(request, Destination, control), request);
        checkAnswer(parseQueuedError(request, Destination6, control), request);
    }
    return 0;
}
