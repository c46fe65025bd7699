#pragma once
// One B-channel's bytes as the channel aligner holds them: the record every
// framing of the aligner works on, and the moves on its bytes. Call
// worker's thread only.
#include <cstdint>
#include <vector>

// A held-up sender leaves this byte on the line for as long as it has
// nothing to send.
inline constexpr uint8_t kIdleByte = 0xFF;

// How far a channel is in finding its stream.
enum class ChannelLock {
    kSearching,  // no frame found yet
    kLocked,     // a frame found: the channel's frames are taken from it
    // Layer III: a header also stands one block after the locked one: the
    // lock is real and rides out idle fill while locking in.
    kHeld,
};

// What a channel's idle fill did to it this pass.
enum class IdleFill { kNone, kWaiting, kSkipped, kTooLong };

struct AlignerChannel {
    static constexpr int64_t kNever = -(int64_t{1} << 40);  // line time before any byte

    std::vector<uint8_t> buffer;
    int fill = 0;
    ChannelLock lock = ChannelLock::kSearching;
    int frameLength = 0;  // half a frame in the two-channel Layer II split
    int shift = 0;
    int search = 0;
    int taken = 0;  // frames taken while the aligner is not locked
    int role = 0;   // Layer II split: 0 odd bits, 1 even bits
    int idle = 0;   // idle fill skipped in the current stretch
    // Fill was cut out of the front block where its own bytes could not be
    // told from it: the block is dropped, the lock kept.
    bool broken = false;
    // The search for fill inside the front block waits for bytes that have
    // not come: it is not run again until the channel changes.
    bool cutWaiting = false;
    // Layer III: line time of the front when the channel last showed a
    // marker, or when it was first looked at after locking.
    int64_t quietSince = kNever;

    bool IsLocked() const { return lock != ChannelLock::kSearching; }
    bool IsHeld() const { return lock == ChannelLock::kHeld; }
    // Back to searching, from the front as it is.
    void Unlock();
    // Byte k read at the channel's bit shift; needs byte k + 1 when shifted.
    int ByteAt(int k) const;
    // The first n bytes go.
    void Drop(int n);
    // The run of idle bytes at position q, up to what has come.
    int IdleRunFrom(int q) const;
    // Removes bytes pos .. pos + n - 1 as read at the bit shift: the byte at
    // pos keeps its top `shift` bits (the end of the byte before) and takes
    // the rest from the byte at pos + n.
    void Excise(int pos, int n);
};
