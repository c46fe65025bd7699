#pragma once
// Opens the destination dialog of a page's kind with the page's colours.
// GUI thread only.
#include "common/Records.h"
#include "ui/DialogColours.h"

class wxWindow;
class CPhonebook;
struct PageTraits;

// One kind's dialog: loads the entry (a new one without it), runs, and on
// OK hands the edited entry back in `out`; true on OK.
using DestinationDialogRunner = bool (*)(wxWindow* parent, CPhonebook* phonebook, const PhonebookEntry* entry,
                                         const DialogColours& colours, PhonebookEntry& out);
bool RunIsdnDestinationDialog(wxWindow* parent, CPhonebook* phonebook, const PhonebookEntry* entry,
                              const DialogColours& colours, PhonebookEntry& out);
bool RunNetworkDestinationDialog(wxWindow* parent, CPhonebook* phonebook, const PhonebookEntry* entry,
                                 const DialogColours& colours, PhonebookEntry& out);
bool RunMulticastDestinationDialog(wxWindow* parent, CPhonebook* phonebook, const PhonebookEntry* entry,
                                   const DialogColours& colours, PhonebookEntry& out);

bool RunDestinationDialogFor(wxWindow* parent, int kind, CPhonebook* phonebook, const PhonebookEntry* entry,
                             const PageTraits& traits, PhonebookEntry& out);
