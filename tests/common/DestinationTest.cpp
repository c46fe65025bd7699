#include "common/Destination.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/Codes.h"

namespace {

ConnectionInfo Network(const char* address, int port) {
    ConnectionInfo d;
    d.kind = TRANSPORT_TCP;
    std::strncpy(d.address, address, sizeof d.address - 1);
    d.port = port;
    return d;
}

}  // namespace

TEST(DestinationTest, IpDestinationsNeedAnAddressAndAPortInRange) {
    EXPECT_TRUE(IsValidDestination(Network("127.0.0.1", 1)));
    EXPECT_TRUE(IsValidDestination(Network("studio.example", 65535)));
    for (int port : {0, -1, 65536, 70000, static_cast<int>(0x98816b8au)}) {
        EXPECT_FALSE(IsValidDestination(Network("127.0.0.1", port))) << port;
    }
    EXPECT_FALSE(IsValidDestination(Network("", 5003)));
    EXPECT_FALSE(IsValidDestination(Network(" *_", 5003)));  // nothing left once cleaned
    ConnectionInfo full = Network("", 5003);
    std::memset(full.address, '7', sizeof full.address);
    EXPECT_FALSE(IsValidDestination(full));
    ConnectionInfo group = Network("239.1.1.1", 5005);
    group.kind = TRANSPORT_MULTICAST;
    EXPECT_TRUE(IsValidDestination(group));
    group.port = 0x10000;  // low 16 bits: 0
    EXPECT_FALSE(IsValidDestination(group));
}

TEST(DestinationTest, IsdnNeedsAFirstNumberAndUnknownKindsAreRefused) {
    ConnectionInfo d;
    d.kind = TRANSPORT_ISDN;
    EXPECT_FALSE(IsValidDestination(d));
    std::strcpy(d.isdn.number1, "0301234567");
    EXPECT_TRUE(IsValidDestination(d));  // no port on ISDN
    std::memset(d.isdn.number2, '9', sizeof d.isdn.number2);
    EXPECT_FALSE(IsValidDestination(d));
    for (int kind : {0, 17, 0x11, 64, -16}) {
        ConnectionInfo k = Network("127.0.0.1", 5003);
        k.kind = kind;
        EXPECT_FALSE(IsValidDestination(k)) << kind;
    }
}

// What a control application asks for is held to the protocol's word: a
// port outside 1..65535 is refused for every kind that has one, though a
// stored group entry keeps its low 16 bits.
TEST(DestinationTest, RequestedDestinationsTakeNoPortOutsideTheRangeForAnyKind) {
    for (int kind : {TRANSPORT_TCP, TRANSPORT_MULTICAST}) {
        ConnectionInfo d = Network(kind == TRANSPORT_TCP ? "127.0.0.1" : "239.1.1.1", 5005);
        d.kind = kind;
        EXPECT_TRUE(IsValidRequestedDestination(d)) << kind;
        for (int port : {0, -1, 65536, 70000, static_cast<int>(0x98816b8au), static_cast<int>(0xFFFF1388u)}) {
            d.port = port;
            EXPECT_FALSE(IsValidRequestedDestination(d)) << kind << " " << port;
        }
        d.port = 5005;
        d.address[0] = 0;
        EXPECT_FALSE(IsValidRequestedDestination(d)) << kind;
    }
    ConnectionInfo stored = Network("239.1.1.1", 70000);
    stored.kind = TRANSPORT_MULTICAST;
    EXPECT_TRUE(IsValidDestination(stored));  // dialled as 4464, as the entry always was
    ConnectionInfo isdn;
    isdn.kind = TRANSPORT_ISDN;
    isdn.port = 70000;  // no port on ISDN: what the field holds does not matter
    std::strcpy(isdn.isdn.number1, "0301234567");
    EXPECT_TRUE(IsValidRequestedDestination(isdn));
    std::memset(isdn.isdn.number1, '5', sizeof isdn.isdn.number1);
    EXPECT_FALSE(IsValidRequestedDestination(isdn));
    ConnectionInfo unknown = Network("127.0.0.1", 5003);
    unknown.kind = 0x40;
    EXPECT_FALSE(IsValidRequestedDestination(unknown));
}
