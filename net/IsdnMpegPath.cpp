#include "net/IsdnMpegPath.h"

#include "common/Codes.h"

bool CIsdnMpegPath::Carries(const AudioFormat& format) const {
    return format.codingType == 0 || Finds(format.codingType);
}

bool CIsdnMpegPath::Finds(int codingType) const {
    return codingType == CODING_MPEG_L2 || codingType == CODING_MPEG_L3;
}
