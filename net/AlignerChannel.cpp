/*
 * Moves on one channel's held bytes: Drop and Excise shorten the buffer and clear cutWaiting,
 * Unlock resets the search state, and reads go through ByteAt at the channel's bit shift.
 */
#include "net/AlignerChannel.h"

#include <algorithm>
#include <cstring>

void AlignerChannel::Unlock() {
    lock = ChannelLock::kSearching;
    quietSince = kNever;
    taken = 0;
    search = 0;
    shift = 0;
    idle = 0;
    broken = false;
    cutWaiting = false;
}

int AlignerChannel::ByteAt(int k) const {
    if (shift == 0) return buffer[k];
    // Reads 8 bits starting `shift` bits into byte k: with shift 3, the low 5 bits of k, then the
    // top 3 of k + 1.
    return ((buffer[k] << 8 | buffer[k + 1]) >> (8 - shift)) & 0xFF;
}

void AlignerChannel::Drop(int n) {
    n = std::clamp(n, 0, fill);
    std::memmove(buffer.data(), buffer.data() + n, static_cast<size_t>(fill - n));
    fill -= n;
    // The search position keeps pointing at the same byte.
    search = std::max(0, search - n);
    cutWaiting = false;
}

int AlignerChannel::IdleRunFrom(int q) const {
    const int readable = fill - 1;  // a shifted byte needs the next one
    int end = q;
    while (end < readable && ByteAt(end) == kIdleByte) ++end;
    return end - q;
}

void AlignerChannel::Excise(int pos, int n) {
    const auto keep = static_cast<uint8_t>(0xFF00 >> shift);
    buffer[pos] = static_cast<uint8_t>((buffer[pos] & keep) | (buffer[pos + n] & ~keep));
    std::memmove(buffer.data() + pos + 1, buffer.data() + pos + n + 1, static_cast<size_t>(fill - pos - n - 1));
    fill -= n;
    cutWaiting = false;
}
