#include "platform/framework/DelayedProgressDlg.h"

#include "platform/framework/WinUser.h"
#include "platform/framework/WindowState.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinThread.h"

CDelayedProgress::CDelayedProgress(HWND owner, MakeDialog make, DelayedProgressClockFn clock)
    : m_owner(owner), m_make(std::move(make)), m_clock(clock), m_timing(Now()) {}

CDelayedProgress::~CDelayedProgress() {
    Finish();
}

uint64_t CDelayedProgress::Now() const {
    return m_clock != nullptr ? m_clock() : GetTickCount64();
}

void CDelayedProgress::Poll() {
    if (m_timing.IsDue(Now()))
        Show();
}

void CDelayedProgress::ShowNow() {
    if (!m_timing.IsShown() && m_dialog == nullptr)
        Show();
}

void CDelayedProgress::Show() {
    m_timing.Tried();
    // The owner is disabled first: the dialog it owns stays enabled.
    if (m_owner != nullptr && IsWindowEnabled(m_owner)) {
        EnableWindow(m_owner, FALSE);
        m_ownerDisabled = true;
    }
    m_dialog.reset(m_make ? m_make(CWnd::FromHandle(m_owner)) : nullptr);
    if (m_dialog == nullptr || m_dialog->m_hWnd == nullptr) {
        m_dialog.reset();
        if (m_ownerDisabled)
            EnableWindow(m_owner, TRUE);
        m_ownerDisabled = false;
        return;
    }
    m_dialog->ShowWindow(SW_SHOW);
    SetForegroundWindow(m_dialog->m_hWnd);
    ::SetFocus(::GetDlgItem(m_dialog->m_hWnd, IDCANCEL));
    // Its second on screen counts from when it appeared, not from when making it began.
    m_timing.Shown(Now());
}

void CDelayedProgress::Finish() {
    if (m_dialog != nullptr) {
        while (m_timing.RemainingShown(Now()) > 0) {
            PumpWaitingMessages();
            Sleep(10);
        }
        // The owner is enabled before the window goes, so that it can take the activation
        // back while the window still holds it.
        if (m_ownerDisabled)
            EnableWindow(m_owner, TRUE);
        if (m_owner != nullptr)
            HandActivationBack(m_dialog->m_hWnd, m_owner);
        m_dialog->ShowWindow(SW_HIDE);
        m_dialog->DestroyWindow();
        m_dialog.reset();
    } else if (m_ownerDisabled) {
        EnableWindow(m_owner, TRUE);
    }
    m_ownerDisabled = false;
}
