/*
 * Looks coding types up in the coding table both ways; the reverse lookup returns the first
 * matching row.
 */
#include "net/IsdnCarriage.h"

IsdnCarriage IsdnCarriageOf(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row ? row->isdnCarriage : IsdnCarriage::kNone;
}

int CodingCarriedAs(IsdnCarriage carriage) {
    for (const CodingDescriptor& row : CodingTable()) {
        if (row.isdnCarriage == carriage) return row.codingType;
    }
    return 0;
}
