/*
 * Finds classes at run time and routes commands, notifications and item-state updates to their
 * handlers. Runtime classes and message maps are both chains linked by base-getter functions,
 * walked from the most derived class until a getter is null. CCmdUI::DoUpdate sends itself through
 * OnCmdMsg so that a handler can set the item's state, and may then send the plain command as a
 * probe that finds a handler without calling it. The class registry and the command watch are
 * shared by the whole program.
 */
#include "platform/framework/CmdTarget.h"

#include "platform/framework/Wnd.h"

#include <cstring>
#include <map>
#include <string>

namespace {

// Built on first use, so an AfxClassInit object can register whatever order the source files'
// static objects are constructed in.
std::map<std::string, CRuntimeClass*>& ClassRegistry() {
    static std::map<std::string, CRuntimeClass*> registry;
    return registry;
}

CCommandWatch* g_commandWatch = nullptr;

} // namespace

void AfxSetCommandWatch(CCommandWatch* watch) {
    g_commandWatch = watch;
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

// Compares addresses, not names, which works because GetThisClass hands out one static object for
// each class. A class counts as derived from itself.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c != nullptr;
         c = c->m_pfnGetBaseClass != nullptr ? c->m_pfnGetBaseClass() : nullptr)
        if (c == base)
            return TRUE;
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    auto it = ClassRegistry().find(className != nullptr ? className : "");
    return it != ClassRegistry().end() ? it->second : nullptr;
}

AfxClassInit::AfxClassInit(CRuntimeClass* runtimeClass) {
    // A second class registered under the same name replaces the first.
    ClassRegistry()[runtimeClass->m_lpszClassName] = runtimeClass;
}

CRuntimeClass* CObject::GetThisClass() {
    static CRuntimeClass runtimeClass = {"CObject", static_cast<int>(sizeof(CObject)), nullptr,
                                         nullptr};
    return &runtimeClass;
}

CRuntimeClass* CObject::GetRuntimeClass() const {
    return GetThisClass();
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // Just the closing row, and the map below has no base getter, so a walk up the chain stops
    // here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry)
            if (entry->nMessage == message && entry->nCode == 0 && entry->nID == 0 &&
                entry->nLastID == 0 && message != WM_COMMAND && message != WM_NOTIFY)
                return entry;
    }
    return nullptr;
}

// The first matching row wins, so a derived class's row hides its base's row for the same id and
// code.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    UINT message = WM_COMMAND;
    UINT code = static_cast<UINT>(nCode);
    if (nCode != CN_UPDATE_COMMAND_UI && HIWORD(static_cast<uint32_t>(nCode)) == WM_NOTIFY) {
        message = WM_NOTIFY;
        // A notification code of -2 arrives here as 0xFFFE; the row holds it as 0xFFFFFFFE, which
        // LOWORD cuts to the same 0xFFFE.
        code = LOWORD(static_cast<uint32_t>(nCode));
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nMessage != message || nID < entry->nID || nID > entry->nLastID)
                continue;
            // Notification codes are negative numbers carried in 16 bits.
            bool codeMatches =
                message == WM_NOTIFY ? LOWORD(entry->nCode) == code : entry->nCode == code;
            if (!codeMatches)
                continue;
            // A probe ends before the watch and the handler, so it has no side effects.
            if (pHandlerInfo != nullptr) {
                pHandlerInfo->pTarget = this;
                pHandlerInfo->pEntry = entry;
                return TRUE;
            }
            AfxMessageCall call = {message, 0, 0, nID, pExtra, 0};
            if (nCode == CN_UPDATE_COMMAND_UI) {
                auto* state = static_cast<CCmdUI*>(pExtra);
                // Cleared first, so that it is set afterwards only if the handler itself wants the
                // update passed on.
                state->m_bContinueRouting = FALSE;
                entry->pfn(this, call);
                return !state->m_bContinueRouting;
            }
            if (message == WM_COMMAND && nCode == CN_COMMAND && g_commandWatch != nullptr &&
                !g_commandWatch->Carry(nID, this))
                return TRUE;
            // A handler's FALSE ends the search too: rows of the base classes are not tried after
            // it.
            return entry->pfn(this, call);
        }
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------

void CCmdUI::Enable(BOOL on) {
    if (m_pOther != nullptr && m_pOther->m_hWnd != nullptr) {
        // A control losing its enabled state while it has the focus hands the focus on.
        if (!on && ::GetFocus() == m_pOther->m_hWnd)
            ::SetFocus(::GetParent(m_pOther->m_hWnd));
        m_pOther->EnableWindow(on);
    }
    // Set even when there is no control, since DoUpdate reads it to learn that a rule chose the
    // state.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
    if (m_pOther == nullptr || m_pOther->m_hWnd == nullptr)
        return;
    // Only a control that describes itself as a button gets the check message.
    UINT code = static_cast<UINT>(m_pOther->SendMessage(WM_GETDLGCODE));
    if ((code & DLGC_BUTTON) != 0)
        m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
}

void CCmdUI::SetRadio(BOOL on) {
    SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(LPCSTR text) {
    if (m_pOther != nullptr && m_pOther->m_hWnd != nullptr)
        m_pOther->SetWindowText(text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    if (target == nullptr)
        return FALSE;
    m_bEnableChanged = FALSE;
    BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    // Without an update rule the state follows whether a handler can be reached now, both
    // ways: a command greyed while routed away from its handler comes back when it is not.
    if (disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info = {nullptr, nullptr};
        // Passing info makes this a probe: the command does not run, and finding a handler is what
        // enables the item.
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return handled;
}
