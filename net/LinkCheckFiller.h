#pragma once
// The filler both stations write while a call measures its link. Before a
// call's audio starts, it and the control frames are all a peer may send.
#include <cstdint>

constexpr uint8_t kLinkCheckFillerByte = 0xAA;

// Whether a piece the link delivered is filler: it holds a run of the filler
// byte as long as kLinkCheckFillerRun (the whole piece, if shorter). A control
// frame may share the piece; bytes of anything else never make such a run.
constexpr int kLinkCheckFillerRun = 8;
bool HoldsLinkCheckFiller(const uint8_t* bytes, int n);
