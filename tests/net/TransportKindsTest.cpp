// Every transport the connection manager offers has its row of facts, and the
// remote control's media types lead to a kind and back.
#include <gtest/gtest.h>

#include <set>

#include "common/TransportKinds.h"
#include "net/TransportRegistry.h"

namespace {

TEST(TransportKinds, EveryRegisteredTransportHasARowAndAMediaTypeThatLeadsBack) {
    for (const TransportRegistration& registered : RegisteredTransports()) {
        const TransportKindFacts& facts = FactsOfKind(registered.kind);
        EXPECT_EQ(facts.kind, registered.kind) << "kind " << registered.kind << " has no facts row";
        EXPECT_NE(facts.destination, DestinationForm::kNone) << registered.kind;
        EXPECT_NE(facts.remoteMedia, 0u) << registered.kind;
        EXPECT_EQ(KindOfRemoteMedia(facts.remoteMedia), registered.kind);
    }
    EXPECT_EQ(TransportKindTable().size(), RegisteredTransports().size());
}

TEST(TransportKinds, KindsAreDistinctMaskBitsAndMediaTypesDistinct) {
    std::set<uint32_t> media;
    int kinds = 0;
    for (const TransportKindFacts& row : TransportKindTable()) {
        EXPECT_EQ(row.kind & (row.kind - 1), 0) << row.kind << " is not one bit of a kind mask";
        EXPECT_EQ(kinds & row.kind, 0) << row.kind << " has two rows";
        kinds |= row.kind;
        EXPECT_TRUE(media.insert(row.remoteMedia).second) << row.remoteMedia;
    }
}

TEST(TransportKinds, AKindWithoutARowIsNeverDialledNorReported) {
    for (int kind : {0, 64, 16 | 32}) {
        const TransportKindFacts& facts = FactsOfKind(kind);
        EXPECT_EQ(facts.destination, DestinationForm::kNone) << kind;
        EXPECT_EQ(facts.remoteMedia, 0u) << kind;
    }
    EXPECT_EQ(KindOfRemoteMedia(0), 0);
    EXPECT_EQ(KindOfRemoteMedia(0x11 | 0x20), 0);  // a mask of two media is no request
}

}  // namespace
