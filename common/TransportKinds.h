#pragma once
// What the call engine, the remote control, the destination checks and the
// phonebook know of each transport kind, one row per kind, so that none of
// them names a kind: a new transport adds its row in TransportKinds.cpp. A
// kind without a row answers with the defaults below, which are what those
// places do for a kind they do not know. Any thread.
#include <cstdint>
#include <span>

#include "common/Codes.h"

// What a destination of the kind is dialled to.
enum class DestinationForm {
    kNone,               // nothing: never valid
    kAddressAndPort,     // an address and a port of 1 to 65535
    kAddressAndLowPort,  // an address and a port whose low 16 bits are 1 to 65535
    kTwoNumbers,         // a first number and a second one ending within its field
};

// The answer settings an answered call of the kind follows.
enum class AnswerKeys {
    kNone,     // none: the settings in hand stay as they are
    kNetwork,  // coding, bit rate, sample rate, mode and same settings of the network keys
    kIsdn,     // coding, sample rate and mode of the ISDN keys; the bit rate is the caller's
};

struct TransportKindFacts {
    int kind = 0;                // TRANSPORT_*
    uint32_t remoteMedia = 0;    // RIP_MEDIA_* of remote-control requests and reports; 0 = none
    DestinationForm destination = DestinationForm::kNone;
    bool carriesNumbers = false;  // an entry holds two numbers where the others hold an address
    AnswerKeys answerKeys = AnswerKeys::kNone;
    // The link does not carry the apt-X option word: the receiving transport
    // hands every format on with option 1, so standard apt-X sent over it
    // always carries the sync pattern.
    bool dropsAptxOption = false;
    // The connection's flag makes this station the sender, else a receiver;
    // audio goes one way. A sender plays nothing back and so buffers nothing.
    bool flagMarksSender = false;
    // The peers agree on the buffering: the caller sends its values at link-up,
    // and a buffered or answered call checks the bandwidth before connecting.
    bool agreesBuffering = false;
    bool alwaysUnbuffered = false;     // every call runs with connection type 1
    bool identityAtLinkUp = false;     // our identity goes out as the call connects
    bool identityAtUnmute = true;      // our identity goes out when the received audio is unmuted
    bool flushesUndecoded = true;      // received bytes are dropped while no decoder runs
    // How the capture device buffers in a call of connection type 1.
    CaptureBuffering unbufferedInputBuffering = CAPTURE_NETWORK;
    // A buffered receiver's delay comes from its buffering mode, not from a
    // measurement: there is no way back to measure.
    bool receiveDelayFromMode = false;
    // The link holds back what it cannot carry on time and hands it on late
    // in a rush once it can: the receiver drops what stands above its level.
    bool deliversLate = false;
};

std::span<const TransportKindFacts> TransportKindTable();
// The row of a kind; the defaults for a kind without one.
const TransportKindFacts& FactsOfKind(int kind);
// The kind a remote-control media type stands for; 0 for none.
int KindOfRemoteMedia(uint32_t media);
// The kinds whose entries hold two numbers, as a mask of kind bits.
int KindsCarryingNumbers();
