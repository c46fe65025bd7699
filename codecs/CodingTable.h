#pragma once
// One row per coding type: everything the program knows of a coding type
// besides its codec class - its names, frame rules, how a format of it is
// completed, what the destination dialogs offer for it, how IP packets carry
// it, the transports a remote-control request may ask for it over, the rules
// the command-line tools follow, and the codec object that codes it. Adding a
// coding type adds a row in CodingTable.cpp and its codec class, nothing else.
// Any thread.
#include <cstdint>
#include <span>

#include "codecs/CodingOffers.h"
#include "codecs/ToolRules.h"
#include "common/Codec.h"
#include "common/MpegFrameFinder.h"
#include "common/Records.h"

// How the device mode of a format of this type is completed.
enum class ModeRule {
    kMonoOrStereo,  // anything but mono becomes stereo
    kMono,          // always mono
    kMpegModes,     // mono, stereo, joint stereo or dual mono as given
};

// Makes and frees the codec object of a coding type; types sharing one class
// share its maker (and the audio engine one object).
struct CodecMaker {
    CCodec* (*create)() = nullptr;
    void (*destroy)(CCodec*) = nullptr;
};

template <class T>
inline constexpr CodecMaker kCodecOf = {[]() -> CCodec* { return new T; },
                                        [](CCodec* c) { delete static_cast<T*>(c); }};

// How the ISDN transport carries a coding on its B-channels.
enum class IsdnCarriage {
    kNone,        // not over ISDN
    kSpeech,      // G.711 in a speech call, on the first channel
    kBlocks,      // the coder's blocks as they come, the same on every channel
    kMpegLayer2,  // frames on one channel (marked between stations), split over two
    kMpegLayer3,  // frames inverted on the line, on one channel or alternating over two
    kAptx,        // on one channel as the coder makes it, framed over two
    kAptxFramed,  // framed on one channel or two
};

// How one frame travels in the IP packet protocol: a header, the frame or an
// equal share of it, a trailer. splitInto 0: the protocol cannot carry it.
struct PacketShape {
    int header = 0;
    int splitInto = 0;
    int trailer = 0;
};

struct CodingDescriptor {
    int codingType = 0;
    const char* name = "";        // for people: "MPEG Layer II"
    const char* statusText = "";  // the status line's prefix: "MP-L2 "
    bool mpegFramed = false;      // MPEG frames: sync words, the MPEG bit-rate tables
    int mpegLayer = 0;            // the layer an MPEG header names; 0 = not MPEG
    // Samples travel as they are: the engine uses no codec object.
    bool plainSamples = false;
    // Coded bytes of one frame the call moves; null = no frame (0).
    int (*frameBytes)(const AudioFormat& format, int fastCpu) = nullptr;
    // The sender cuts the frames (blocks of samples): the frame length a
    // peer announces stands. Elsewhere the codec's own frame is used.
    bool peerCutsFrames = false;
    // Nominal frame length in ms, truncated; 0 where none exists.
    uint32_t (*frameDurationMs)(const AudioFormat& format) = nullptr;
    ModeRule modeRule = ModeRule::kMonoOrStereo;
    int fixedSampleRate = 0;          // Hz a request is set to; 0 = as asked
    int fixedBitRate = 0;             // bit/s a request is set to; 0 = as asked
    bool fixedOnEveryFormat = false;  // the fixed rates hold for received and answer formats too
    // Bit rate of one channel derived from the sample rate, for formats
    // taken from a peer; null = the bit rate given stands for all channels.
    int64_t (*channelBitRate)(const AudioFormat& format) = nullptr;
    // The format's aptxOption tells two formats apart (the sync option).
    bool syncOption = false;
    uint32_t requestTransports = 0;  // TRANSPORT_* a remote-control request may ask for it over
    int tcpReceiveChunk = 0;         // bytes the TCP transport hands on at once; 0 = two frames
    // Bytes the send FIFO keeps for coded frames of this length; null = one frame.
    int (*sendRoom)(int frameBytes) = nullptr;
    // Samples (bytes) the capture FIFO keeps for an encoder taking `unit` at
    // a time; null = one unit.
    int (*captureRoom)(const AudioFormat& format, int unit, bool asioDevice) = nullptr;
    // Frames leave a bit reservoir in bursts: the playback FIFO keeps two
    // decoded frames, and the ASIO device does not wait for empty FIFOs.
    bool burstyFrames = false;
    PacketShape ipPacket{};
    bool readFromFiles = false;  // the audio file readers hand out files of this type
    DialogOffer offer{};
    IsdnOffer isdn{};
    ToolRules tool{};
    CodecMaker codec{};  // no create: no codec (yet)
    IsdnCarriage isdnCarriage = IsdnCarriage::kNone;
};

std::span<const CodingDescriptor> CodingTable();
// The row of a coding type; null for an unknown one.
const CodingDescriptor* FindCoding(int codingType);

// The row of MPEG frames of this layer; null for none.
const CodingDescriptor* FindMpegLayer(int layer);
// The first row behind the ISDN dialog's coding radio `radio`; null for none.
const CodingDescriptor* FindIsdnRadio(int radio);
// The MPEG layer of a coding type; 0 = not MPEG.
int MpegLayerOf(int codingType);
// What the frames of an MPEG format share (layer, sample rate); all 0 for a
// format that is not MPEG.
MpegStreamShape MpegShapeOf(const AudioFormat& format);
// Samples of this coding type travel as they are (no codec object).
bool IsPlainSamples(int codingType);
// The format's aptxOption tells two formats of this coding type apart.
bool SyncOptionCounts(int codingType);
// Frames of this coding type leave a bit reservoir in bursts.
bool HasBurstyFrames(int codingType);
// The frame length a peer announced with a format, kept where the coding
// leaves it to the sender; 0 (the codec's own, filled in later) elsewhere.
int PeerFrameBytes(const AudioFormat& format);
// The audio file readers hand out files of this coding type.
bool ReadFromFiles(int codingType);
// The coding type a file reader reports for a file it converts to 16-bit samples.
int ConvertedFileCoding();
// The coding type of plain 16-bit samples, for devices and files that take them.
int PlainSampleCoding();

// The bit rate stored for a format whose rate follows from its other fields:
// MPEG keeps the rate given, the others derive it from the sample rate and
// count both channels unless mono. Saturates instead of overflowing.
int32_t DerivedBitRate(const AudioFormat& format);
