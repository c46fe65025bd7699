#pragma once
// How ISDN carries a coding type, as the coding table says. Any thread.
#include "codecs/CodingTable.h"

// kNone for an unknown coding type.
IsdnCarriage IsdnCarriageOf(int codingType);
// The first coding type carried so; 0 for none.
int CodingCarriedAs(IsdnCarriage carriage);
