/*
 * Holds the three PageTraits rows as constexpr data in the sheet's order (ISDN, Network / IP,
 * multicast), plus the lookups over them. Each row is aggregate-initialised by position, so its
 * values must follow the field order of PageTraits exactly, and an added field shifts every later
 * value. Lookups by kind scan the rows in turn. PageTraitsOf falls back to the Network / IP row,
 * and KindOfPage accepts either a sheet index or a kind.
 */
#include "ui/pages/PageTraits.h"

#include <iterator>

#include "common/Codes.h"

namespace {

// Pointers to the CSettings getters of each kind's remembered selection, used as the rows'
// `selection` field.
constexpr std::string (CSettings::*kIsdnSelection)() const = &CSettings::GetISDNSelection;
constexpr std::string (CSettings::*kTcpSelection)() const = &CSettings::GetTCPSelection;
constexpr std::string (CSettings::*kUdpSelection)() const = &CSettings::GetUDPSelection;

// Packs the channels as COLORREF, with red in the low byte. For example, Rgb(85, 85, 119) is
// 0x00775555.
constexpr COLORREF Rgb(int r, int g, int b) {
    return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}

constexpr PageTraits kIsdn = {
    TRANSPORT_ISDN, "ISDN", 10, "Dial", 11, "HangUp", 106, "ISDN is not available!",
    4, false,
    2013, 2014, 2035, 2038, 2036, 2037, 2016,
    2027, 2028, 2031, 2032, 2033, 2034, 2001,
    2341, 2340,
    Rgb(85, 85, 119), Rgb(119, 119, 153), Rgb(213, 213, 238), Rgb(187, 187, 221), Rgb(34, 34, 85), Rgb(176, 176, 208),
    Rgb(85, 85, 119), Rgb(34, 34, 85), Rgb(221, 221, 255), Rgb(187, 187, 221),
    {2018, 2019, 2020, 2021, 2239, 0, 0, 2005, 2022, 2004, 2008, 2010},
    {2012, 2009, 2011, 2006, 2007, 2029, 2030, 2015, 2017},
    15, "Connect to the selected destination", true, true, 0, true,
    kIsdnSelection, &CSettings::SetISDNSelection,
    true, 6, "(ISDN) to:", 0, nullptr, nullptr, 100, "ISDN is available again", true, &RunIsdnDestinationDialog,
    9, "&ISDN"};

constexpr PageTraits kNetwork = {
    TRANSPORT_TCP, "Network / IP", 12, "Connect", 13, "Stop", 108, "Network is not available",
    4, false,
    3007, 3002, 3001, 3003, 3004, 3005, 3006,
    3019, 3020, 3017, 3018, 3015, 3016, 3023,
    3337, 3336,
    Rgb(68, 102, 85), Rgb(102, 136, 119), Rgb(187, 238, 204), Rgb(170, 204, 187), Rgb(17, 51, 17), Rgb(170, 204, 187),
    Rgb(68, 102, 85), Rgb(17, 51, 17), Rgb(221, 255, 255), Rgb(170, 204, 187),
    {3009, 3010, 3011, 3012, 3235, 0, 0, 3028, 3026, 3027, 3030, 3032},
    {3022, 3029, 3031, 3025, 3024, 3013, 3014, 3034, 3008},
    16, "Connect to the selected destination", false, false, 1, false,
    kTcpSelection, &CSettings::SetTCPSelection,
    false, 7, "(IP Network) to:", 0, nullptr, " Connected (TCP Network)", 0, nullptr, true,
    &RunNetworkDestinationDialog, 10, "&Network / IP"};

// The multicast row has one light: receiveIndicator and transmitIndicator are both 4032. Zeros
// mark panels and labels the page does not have, such as selAuto, txFormat and the receiving and
// transmitting labels.
constexpr PageTraits kMulticast = {
    TRANSPORT_MULTICAST, "Multicast Network", 14, "Start", 13, "Stop", 108, "Network is not available",
    2, true,
    4033, 4001, 4003, 4004, 4005, 4006, 4007,
    4014, 4015, 4018, 4019, 4020, 4021, 4025,
    4032, 4032,
    Rgb(68, 102, 85), Rgb(119, 136, 102), Rgb(204, 238, 187), Rgb(187, 204, 170), Rgb(0, 51, 0), Rgb(187, 204, 170),
    Rgb(68, 102, 85), Rgb(0, 51, 0), Rgb(221, 255, 221), Rgb(187, 204, 170),
    {4009, 4010, 4011, 4012, 0, 4028, 4031, 4027, 4013, 4026, 4030, 0},
    {4029, 0, 0, 0, 0, 4016, 4017, 4002, 4008},
    17, "Connect with the selected multicast destination", false, false, 0, false,
    kUdpSelection, &CSettings::SetUDPSelection,
    false, 8, "Multicasting to:", 9, "Receiving multicast from:", " Connected (UDP Network)", 0, nullptr, false,
    &RunMulticastDestinationDialog, 11, "&Multicast"};

constexpr PageTraits kPages[] = {kIsdn, kNetwork, kMulticast};
// Keeps kPageCount, which sizes the arrays in the header, equal to the number of rows.
static_assert(std::size(kPages) == kPageCount);

}  // namespace

std::span<const PageTraits> AllPageTraits() { return kPages; }

std::array<int, kPageCount> PageKinds() {
    std::array<int, kPageCount> kinds{};
    // Kinds in sheet order, so kinds[i] is the kind of sheet page i.
    for (size_t i = 0; i < kPageCount; ++i) kinds[i] = kPages[i].kind;
    return kinds;
}

const PageTraits* FindPageTraits(int kind) {
    for (const PageTraits& t : kPages)
        if (t.kind == kind) return &t;
    return nullptr;
}

// The index test runs first, so 0 to 2 are always read as sheet indices. With the header's kinds,
// 1 gives 16 (Network / IP), 128 is returned unchanged, and 5 gives 0.
int KindOfPage(int pageOrKind) {
    if (pageOrKind >= 0 && static_cast<size_t>(pageOrKind) < std::size(kPages))
        return kPages[pageOrKind].kind;
    return FindPageTraits(pageOrKind) ? pageOrKind : 0;
}

const PageTraits& PageTraitsOf(int kind) {
    const PageTraits* t = FindPageTraits(kind);
    // kPages[1] is the Network / IP row, matching the header's fallback.
    return t ? *t : kPages[1];
}

std::vector<const PageTraits*> ReconnectTargets() {
    std::vector<const PageTraits*> targets;
    // Keeps the sheet's order. With these rows, ISDN and Network / IP are targets and multicast is
    // not.
    for (const PageTraits& t : kPages)
        if (t.reconnectTarget) targets.push_back(&t);
    return targets;
}

bool IsReconnectTarget(int kind) {
    const PageTraits* t = FindPageTraits(kind);
    return t && t->reconnectTarget;
}

DialogColours DialogColoursOf(const PageTraits& traits) {
    // The row's four dialog colours in this order: control text, question text, edit, background.
    return {traits.dialogControlText, traits.dialogQuestionText, traits.dialogEdit, traits.dialogBackground};
}
