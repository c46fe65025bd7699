/*
 * Narrows the program's coding table to the rows the velmora-codec tool can drive, and picks
 * default rates and modes for them.
 */
#include "tools/velmora-codec/CodecTable.h"

const CodingDescriptor* FindToolCodec(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row != nullptr && row->codec.create && row->tool.blockBytes ? row : nullptr;
}

std::vector<const CodingDescriptor*> ToolCodecs() {
    std::vector<const CodingDescriptor*> rows;
    for (const CodingDescriptor& row : CodingTable())
        if (FindToolCodec(row.codingType) == &row) rows.push_back(&row);
    return rows;
}

int DefaultRate(const CodingDescriptor& row) {
    return row.fixedSampleRate != 0 ? row.fixedSampleRate : 48000;
}

int DefaultMode(const CodingDescriptor& row) {
    return row.modeRule == ModeRule::kMono ? DEVICEMODE_MONO : DEVICEMODE_STEREO;
}

CodecPtr CreateCodec(const CodingDescriptor& row) {
    // The deleter carries the row's own destroy function, so each codec is freed by the same table
    // that made it.
    return CodecPtr(row.codec.create(), CodecDeleter{row.codec.destroy});
}
