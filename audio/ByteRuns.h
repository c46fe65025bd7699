#pragma once
// Byte runs kept at the front of a fixed buffer, as the capture devices hold
// their pending, converted and FIFO audio. No allocation.
#include <algorithm>
#include <cstdint>
#include <cstring>

// Removes n bytes from the front of a run of `fill` bytes.
inline void DropFront(uint8_t* run, int& fill, int n) {
    n = std::clamp(n, 0, fill);
    std::memmove(run, run + n, static_cast<size_t>(fill - n));
    fill -= n;
}

// Moves what fits below `limit` from the front of one run to the end of
// another; the bytes moved.
inline int MoveFront(uint8_t* from, int& fromFill, uint8_t* to, int& toFill, int limit) {
    const int n = std::min(fromFill, limit - toFill);
    if (n <= 0) return 0;
    std::memcpy(to + toFill, from, static_cast<size_t>(n));
    toFill += n;
    DropFront(from, fromFill, n);
    return n;
}
