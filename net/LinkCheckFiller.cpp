/*
 * Tells filler pieces from others by a run of the filler byte.
 */
#include "net/LinkCheckFiller.h"

#include <algorithm>

bool HoldsLinkCheckFiller(const uint8_t* bytes, int n) {
    if (bytes == nullptr || n <= 0) return false;
    // A 3-byte piece counts only when all three of its bytes are filler.
    const int want = std::min(n, kLinkCheckFillerRun);
    int run = 0;
    for (int i = 0; i < n; ++i) {
        run = bytes[i] == kLinkCheckFillerByte ? run + 1 : 0;
        if (run >= want) return true;
    }
    return false;
}
