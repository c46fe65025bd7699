#pragma once
// What the command-line codec tools need beyond the call's rules: the block
// a tool hands the codec at once, the reason a codec refuses a format, and
// the silence a codec with look-ahead needs behind the input. The coding
// table names one set per row. Any thread.
#include "common/Records.h"
#include "mp3enc/engine/L3Engine.h"

struct ToolRules {
    // Coded bytes of one block, as the call engine fills AudioFormat::frameBytes;
    // null = the tools do not drive this coding type.
    int (*blockBytes)(const AudioFormat& format) = nullptr;
    // Empty when the codec takes the format; else the reason, for the user.
    const char* (*refuse)(const AudioFormat& format) = nullptr;
    // Silent samples per channel a tool appends to the input so that a codec
    // with look-ahead hands out all of it.
    int tailSamples = 0;
};

int G7xxToolBlock(const AudioFormat& format);
int Layer2ToolBlock(const AudioFormat& format);
int Layer3ToolBlock(const AudioFormat& format);
int AptxToolBlock(const AudioFormat& format);

const char* G711Refusal(const AudioFormat& format);
const char* G722Refusal(const AudioFormat& format);
const char* Layer2Refusal(const AudioFormat& format);
const char* Layer3Refusal(const AudioFormat& format);
const char* AptxRefusal(const AudioFormat& format);

// Samples the Layer III encoder holds back before its first frame.
inline constexpr int kLayer3ToolTail = 8 * 1152 + kL3EngineDelay;
