#pragma once
// How the three phonebook pages differ, as data: one row per destination
// kind (ISDN 32, Network / IP 16, multicast 128). Control ids are the pages'
// own; colours are COLORREF (0x00BBGGRR).
#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "common/Settings.h"
#include "platform/WinTypes.h"
#include "ui/DialogColours.h"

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
    bool oneIndicator;  // multicast shows one direction only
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

// The four colours a page gives every dialog it opens.
DialogColours DialogColoursOf(const PageTraits& traits);
