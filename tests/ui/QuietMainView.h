/*
 * Every display call here does nothing and every query gives a fixed answer: no page, no phonebook
 * match, no library selection, an empty clip path and page kind 16. The bandwidth dialog returns
 * whatever answer the constructor was given. With these, CMainDlgLogic can run its decisions
 * without a screen.
 */
#pragma once
// A main-window view that shows nothing: for tests that drive the window's
// logic for what it does beyond the screen.
#include <string>

#include "ui/MainDlgLogic.h"

class CQuietMainView : public CMainDlgView {
public:
    // Tests that need the bandwidth dialog to answer otherwise pass that answer here; it is
    // returned unchanged for every call.
    explicit CQuietMainView(BandwidthAnswer bandwidthAnswer = kBandwidthDisconnect)
        : m_bandwidthAnswer(bandwidthAnswer) {}
    void ShowStatusLine(const std::string&) override {}
    void ShowLinkRates(const std::string&) override {}
    void ShowCpuLoad(const std::string&) override {}
    void ShowClipTimes(const std::string&, const std::string&) override {}
    void ShowErrorBox(ErrorKind, const std::string&) override {}
    void AcceptDroppedFiles(bool) override {}
    void SetGuiPriority(bool) override {}
    void ShowMenus(const MainMenuState&) override {}
    void ShowPlayerControls(const PlayerControls&) override {}
    void LockPagesBut(int) override {}
    int ShownPageKind() override { return 16; }
    void SelectPage(int) override {}
    void ShowLibraryPanel(bool) override {}
    void ArmTimer(UINT_PTR, UINT) override {}
    void StopTimer(UINT_PTR) override {}
    void CloseSplash() override {}
    CMainPage* Page(int) override { return nullptr; }
    // Always reports no match and leaves the out-parameter as the caller filled it.
    bool FindPhonebookEntry(const char*, int, PhonebookEntry&) override { return false; }
    bool LibraryHasSelection() override { return false; }
    std::string SelectedClipPath() override { return {}; }
    void LibrarySelectNext() override {}
    // The three numbers are ignored; only the stored answer decides the outcome.
    BandwidthAnswer RunBandwidthDialog(int, int, int) override { return m_bandwidthAnswer; }

private:
    BandwidthAnswer m_bandwidthAnswer;
};
