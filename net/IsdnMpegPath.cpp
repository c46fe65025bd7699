/*
 * Takes a call's bytes while its receive format is empty, or carried as MPEG Layer II or III.
 */
#include "net/IsdnMpegPath.h"

#include "common/Codes.h"
#include "net/IsdnCarriage.h"

bool CIsdnMpegPath::Carries(const AudioFormat& format) const {
    return format.codingType == 0 || Finds(format.codingType);
}

bool CIsdnMpegPath::Finds(int codingType) const {
    const IsdnCarriage c = IsdnCarriageOf(codingType);
    return c == IsdnCarriage::kMpegLayer2 || c == IsdnCarriage::kMpegLayer3;
}
