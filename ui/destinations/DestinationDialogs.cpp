/*
 * Opens a destination dialog through one template for all kinds: it creates the dialog on the
 * parent, applies the colours, loads the entry, runs it modally, and copies the edited entry out
 * only on OK. RunDestinationDialogFor looks the runner up in the traits of kind, but takes the
 * colours from the traits it is given, which need not be the same page's.
 */
#include "ui/destinations/DestinationDialogs.h"

#include "ui/destinations/IsdnDestinationDlg.h"
#include "ui/destinations/MulticastDestinationDlg.h"
#include "ui/destinations/NetworkDestinationDlg.h"
#include "ui/pages/PageTraits.h"

namespace {

template <class Dialog>
bool RunDialog(wxWindow* parent, CPhonebook* phonebook, const PhonebookEntry* entry, const DialogColours& colours,
               PhonebookEntry& out) {
    Dialog dlg(parent);
    dlg.SetColours(colours);
    dlg.Load(phonebook, entry);
    // Cancel, or any result other than OK, leaves out untouched.
    if (dlg.Run() != wxID_OK) return false;
    dlg.GetEntry(out);
    return true;
}

}  // namespace

bool RunIsdnDestinationDialog(wxWindow* parent, CPhonebook* phonebook, const PhonebookEntry* entry,
                              const DialogColours& colours, PhonebookEntry& out) {
    return RunDialog<CIsdnDestinationDlg>(parent, phonebook, entry, colours, out);
}

bool RunNetworkDestinationDialog(wxWindow* parent, CPhonebook* phonebook, const PhonebookEntry* entry,
                                 const DialogColours& colours, PhonebookEntry& out) {
    return RunDialog<CNetworkDestinationDlg>(parent, phonebook, entry, colours, out);
}

bool RunMulticastDestinationDialog(wxWindow* parent, CPhonebook* phonebook, const PhonebookEntry* entry,
                                   const DialogColours& colours, PhonebookEntry& out) {
    return RunDialog<CMulticastDestinationDlg>(parent, phonebook, entry, colours, out);
}

bool RunDestinationDialogFor(wxWindow* parent, int kind, CPhonebook* phonebook, const PhonebookEntry* entry,
                             const PageTraits& traits, PhonebookEntry& out) {
    return PageTraitsOf(kind).runDestinationDialog(parent, phonebook, entry, DialogColoursOf(traits), out);
}
