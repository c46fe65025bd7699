/*
 * Builds the main window's keyboard shortcut table in code, pairing each key chord with a
 * MainCommand id.
 */
#include "ui/Resources.h"

#include "ui/MainDlgLogic.h"

// Each digit key maps to kSelectTenth plus the digit, so the ten clip commands form one run of
// consecutive ids with '0' at the base; the function keys are VK_F1 plus an offset, giving F1, F2,
// F4 to F7, F9 and F10, with F3 and F8 unbound.
HACCEL LoadMainAccelerators() {
    using namespace MainCommand;
    // Ctrl+1..9 pick the library's first to ninth clip, Ctrl+0 the tenth.
    static const ACCEL kTable[] = {
        {FVIRTKEY | FCONTROL, '0', kSelectTenth},
        {FVIRTKEY | FCONTROL, '1', kSelectTenth + 1},
        {FVIRTKEY | FCONTROL, '2', kSelectTenth + 2},
        {FVIRTKEY | FCONTROL, '3', kSelectTenth + 3},
        {FVIRTKEY | FCONTROL, '4', kSelectTenth + 4},
        {FVIRTKEY | FCONTROL, '5', kSelectTenth + 5},
        {FVIRTKEY | FCONTROL, '6', kSelectTenth + 6},
        {FVIRTKEY | FCONTROL, '7', kSelectTenth + 7},
        {FVIRTKEY | FCONTROL, '8', kSelectTenth + 8},
        {FVIRTKEY | FCONTROL, '9', kSelectTenth + 9},
        {FVIRTKEY | FALT, '1', kViewIsdn},
        {FVIRTKEY | FALT, '2', kViewNetwork},
        {FVIRTKEY | FALT, '3', kViewMulticast},
        {FVIRTKEY | FCONTROL, 'O', kOpenPhonebook},
        {FVIRTKEY | FCONTROL, 'S', kSavePhonebookAs},
        {FVIRTKEY, VK_F1, kHelp},
        {FVIRTKEY, VK_F1 + 1, kShowLibrary},
        {FVIRTKEY, VK_F1 + 3, kToggleVoiceover},
        {FVIRTKEY, VK_F1 + 4, kPlay},
        {FVIRTKEY, VK_F1 + 5, kPause},
        {FVIRTKEY, VK_F1 + 6, kStop},
        {FVIRTKEY, VK_F1 + 8, kPrevious},
        {FVIRTKEY, VK_F1 + 9, kNext},
    };
    // The entry count comes from the array itself, so adding a row needs no other change; each
    // call creates a new table.
    return CreateAcceleratorTable(kTable, static_cast<int>(sizeof kTable / sizeof kTable[0]));
}
