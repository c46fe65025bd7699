/*
 * Keeps one row of facts per transport kind in a constant table and answers lookups by kind, by
 * remote-control media type and by the flag for numbers; fields a row leaves out keep the struct's
 * defaults.
 */
#include "common/TransportKinds.h"

#include "common/Codes.h"

namespace {

constexpr TransportKindFacts kKinds[] = {
    {.kind = TRANSPORT_TCP,
     .remoteMedia = RIP_MEDIA_NETWORK,
     .destination = DestinationForm::kAddressAndPort,
     .answerKeys = AnswerKeys::kNetwork,
     .dropsAptxOption = true,
     .agreesBuffering = true,
     .deliversLate = true},
    {.kind = TRANSPORT_ISDN,
     .remoteMedia = RIP_MEDIA_ISDN,
     .destination = DestinationForm::kTwoNumbers,
     .carriesNumbers = true,
     .answerKeys = AnswerKeys::kIsdn,
     .alwaysUnbuffered = true,
     .identityAtUnmute = false,
     .flushesUndecoded = false,
     .unbufferedInputBuffering = CAPTURE_LINE_LOCKED},
    {.kind = TRANSPORT_MULTICAST,
     .remoteMedia = RIP_MEDIA_MULTICAST,
     .destination = DestinationForm::kAddressAndLowPort,  // the group transport takes the port's low 16 bits
     .dropsAptxOption = true,
     .flagMarksSender = true,
     .identityAtLinkUp = true,
     .receiveDelayFromMode = true},
};

// Returned for a kind without a row: every field at its default, with kind 0.
constexpr TransportKindFacts kUnknownKind{};

}  // namespace

std::span<const TransportKindFacts> TransportKindTable() { return kKinds; }

const TransportKindFacts& FactsOfKind(int kind) {
    for (const TransportKindFacts& row : kKinds)
        if (row.kind == kind) return row;
    return kUnknownKind;
}

int KindOfRemoteMedia(uint32_t media) {
    // A media of 0 never matches, so rows without a media type cannot be found this way.
    for (const TransportKindFacts& row : kKinds)
        if (media != 0 && row.remoteMedia == media) return row.kind;
    return 0;
}

int KindsCarryingNumbers() {
    int kinds = 0;
    for (const TransportKindFacts& row : kKinds)
        if (row.carriesNumbers) kinds |= row.kind;
    return kinds;
}
