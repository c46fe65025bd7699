#pragma once
// How the three phonebook pages differ, as data: one row per destination
// kind (ISDN 32, Network / IP 16, multicast 128). Control ids are the pages'
// own; colours are COLORREF (0x00BBGGRR).
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "platform/WinTypes.h"
#include "ui/DialogColours.h"
#include "ui/destinations/DestinationDialogs.h"

// Panel ids of a kind's selection and connection panels; 0 where the
// page has none.
struct PanelIds {
    int selName, selFirst, selSecond, selFormat, selAuto, direction, activity;
    int conName, conFirst, conSecond, rxFormat, txFormat;
};

// The heading labels of a kind, section 2 lines 0 to 9 (line 7 is the
// Select buttons' caption); 0 where the page shows a status text instead.
struct LabelIds {
    int connection, receiving, transmitting, receive, transmit, input, output, search, selection;
};

struct PageTraits {
    int kind;
    const char* caption;
    // Connect/Stop caption when idle and when connected (main section lines).
    int idleLine;
    const char* idleText;
    int busyLine;
    const char* busyText;
    // Not-available text, section 16.
    int notAvailableLine;
    const char* notAvailableText;
    int meterBars;
    // A call goes one way, sending when its connection's flag is set: one
    // indicator, and the meter shows that direction's pair only.
    bool oneWay;
    // Control ids.
    int list, search, add, copy, edit, remove, connect;
    int inputSlider, outputSlider, selectInput, selectOutput, inputName, outputName, meter;
    int receiveIndicator, transmitIndicator;
    // Palette.
    COLORREF heading, value, panel, hover, buttonText, gradientBase;
    COLORREF dialogControlText, dialogQuestionText, dialogEdit, dialogBackground;
    PanelIds panels;
    LabelIds labels;
    // The sheet's tab (main section line) and what else follows the kind.
    int tabLine;
    const char* connectTip;
    bool quickDial;          // the Phone, G.722, MP2 and Hang up buttons
    bool shownWithMiniIsdn;  // MiniISDN shows this page alone
    int answerSettingsTab;   // the tab the answer settings open on from this page
    bool isdnCauses;         // connection errors are ISDN causes, not socket errors
    // The [section] Selection key remembering the page's selected entry.
    std::string (CSettings::*selection)() const;
    void (CSettings::*setSelection)(const char* text) const;
    // Destinations are numbers dialled one per channel, not an address and a
    // port. The connection panel shows the numbers the call dials, once the
    // call reports them and only while the lines are there.
    bool dialsNumbers;
    // The status line during a call (status section lines): a two-way kind
    // adds its peer words after the state word ("(ISDN) to:"); a one-way
    // kind shows its direction's words instead of the state word, the
    // sending ones here and the receiving ones below (0 and null otherwise).
    int statusPeerLine;
    const char* statusPeerText;
    int statusReceivingLine;
    const char* statusReceivingText;
    // The status line of a connected call beside its link rates; null for a
    // kind that shows no link rates.
    const char* linkStatusText;
    // The status words when the engine has the kind again after losing it;
    // null for a kind whose loss and return the status line does not report.
    int backAgainLine;
    const char* backAgainText;
    bool reconnectTarget;  // auto reconnect may dial this kind's entries
    DestinationDialogRunner runDestinationDialog;  // the dialog that adds and edits its entries
    // The View menu's item that shows the page (menu section line).
    int viewLine;
    const char* viewText;
};

constexpr size_t kPageCount = 3;

// The rows in the sheet's order, which is also the View menu's.
std::span<const PageTraits> AllPageTraits();
// Their kinds, in the same order.
std::array<int, kPageCount> PageKinds();

// The row of a kind; null for an unknown kind.
const PageTraits* FindPageTraits(int kind);

// Page numbers and kinds name the same pages: the kind of the page at that
// index of the sheet, or of that kind; 0 for neither.
int KindOfPage(int pageOrKind);

// The row of a kind; the Network / IP row for an unknown kind.
const PageTraits& PageTraitsOf(int kind);

// The kinds auto reconnect may dial, in the sheet's order.
std::vector<const PageTraits*> ReconnectTargets();
bool IsReconnectTarget(int kind);

// The four colours a page gives every dialog it opens.
DialogColours DialogColoursOf(const PageTraits& traits);
