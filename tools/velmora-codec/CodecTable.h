#pragma once
// The codecs velmora-codec drives: the rows of the program's coding table
// with a codec and the tools' rules, and what the command line defaults to.
#include <memory>
#include <vector>

#include "codecs/CodingTable.h"

// Null when the coding type has no codec the tool drives (not a type, or not built yet).
const CodingDescriptor* FindToolCodec(int codingType);
// The rows the tool drives, in the table's order, for the usage text.
std::vector<const CodingDescriptor*> ToolCodecs();
// Hz when neither --rate nor the WAV file gives one.
int DefaultRate(const CodingDescriptor& row);
// Device mode when --mode is not given.
int DefaultMode(const CodingDescriptor& row);

// A codec object for the row, freed by the coding table's maker.
struct CodecDeleter {
    void (*destroy)(CCodec*) = nullptr;
    void operator()(CCodec* codec) const { destroy(codec); }
};
using CodecPtr = std::unique_ptr<CCodec, CodecDeleter>;
CodecPtr CreateCodec(const CodingDescriptor& row);
