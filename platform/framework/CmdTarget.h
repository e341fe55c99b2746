// Runtime classes, command targets and message maps. A message map is a static table of
// entries (message, notification code, id range, handler) built with the macros below; it is
// searched from the class up through its bases. Handlers are called through small functions
// that the macros generate, so each handler keeps its own typed signature.
#pragma once

#include <string>

#include "platform/framework/AfxTypes.h"
#include "platform/framework/WinUser.h"

class CObject;
class CCmdTarget;
class CCmdUI;
// Only declared here. A source file whose message map uses a macro that calls CWnd::FromHandle
// needs the full class definition.
class CWnd;
class CDC;

// Each class has one static object of this type, and its address is the class's identity in
// IsDerivedFrom. A copy of it would therefore not compare equal to the class.
struct CRuntimeClass {
    // The class name as it was written in the macro, and the key that FromName looks up.
    const char* m_lpszClassName;
    int m_nObjectSize;
    // Null for a class made with IMPLEMENT_DYNAMIC; CreateObject then returns null instead of an
    // object.
    CObject* (*m_pfnCreateObject)();
    // Null in CObject's record, which ends the walk up the bases.
    CRuntimeClass* (*m_pfnGetBaseClass)();

    // With IMPLEMENT_DYNCREATE the object comes from plain new, so the caller has to delete it.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    // The class registered under a name by IMPLEMENT_DYNCREATE; null when none is.
    static CRuntimeClass* FromName(const char* className);
};

// Registers a dynamically creatable class's name at start-up.
struct AfxClassInit {
    // The registry keeps the pointer, so the record must stay alive for as long as names are
    // looked up. The macro passes a static object.
    explicit AfxClassInit(CRuntimeClass* runtimeClass);
};

// Gives the class named in the source, whereas GetRuntimeClass gives the class an object really
// has.
#define RUNTIME_CLASS(className) (className::GetThisClass())

// Leaves the access level at public for the members declared after it.
#define DECLARE_DYNAMIC(className)                                                                 \
public:                                                                                            \
    static CRuntimeClass* GetThisClass();                                                          \
    CRuntimeClass* GetRuntimeClass() const override;

// Already contains DECLARE_DYNAMIC; a class that used both macros would declare the same methods
// twice.
#define DECLARE_DYNCREATE(className)                                                               \
    DECLARE_DYNAMIC(className)                                                                     \
    static CObject* CreateObject();

// baseClassName should be the direct base: a class left out of the chain is not found by
// IsDerivedFrom. The base's getter is stored, not called, so building this record does not build
// the base's.
#define IMPLEMENT_RUNTIMECLASS(className, baseClassName, pfnNew)                                   \
    CRuntimeClass* className::GetThisClass() {                                                     \
        static CRuntimeClass runtimeClass = {#className, static_cast<int>(sizeof(className)),      \
                                             pfnNew, &baseClassName::GetThisClass};                \
        return &runtimeClass;                                                                      \
    }                                                                                              \
    CRuntimeClass* className::GetRuntimeClass() const {                                            \
        return className::GetThisClass();                                                          \
    }

// Adds nothing to the registry, so such a class answers IsKindOf but FromName does not find it.
#define IMPLEMENT_DYNAMIC(className, baseClassName)                                                \
    IMPLEMENT_RUNTIMECLASS(className, baseClassName, nullptr)

// Needs a default constructor. The class name is pasted into the name of a static object, so it
// must be a plain name without a namespace prefix. The macro belongs in a source file, as it
// defines member functions and registers the class while static objects are constructed.
#define IMPLEMENT_DYNCREATE(className, baseClassName)                                              \
    CObject* className::CreateObject() {                                                           \
        return new className;                                                                      \
    }                                                                                              \
    IMPLEMENT_RUNTIMECLASS(className, baseClassName, &className::CreateObject)                     \
    static const AfxClassInit _init_##className(className::GetThisClass());

// The virtual destructor lets an object from CRuntimeClass::CreateObject be deleted through the
// CObject pointer that it returns.
class CObject {
public:
    virtual ~CObject() = default;
    static CRuntimeClass* GetThisClass();
    // Virtual, so a base pointer reports the derived class. A class declared without the macros
    // reports its nearest base that has them.
    virtual CRuntimeClass* GetRuntimeClass() const;
    // Starts from the virtual GetRuntimeClass, so the answer is about the object's real class and
    // not the type of the pointer.
    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
};

// Command and notification codes of OnCmdMsg.
constexpr int CN_COMMAND = 0;
// Rows keep codes as UINT, so this one is stored as 0xFFFFFFFF; OnCmdMsg converts its nCode the
// same way before comparing the two.
constexpr int CN_UPDATE_COMMAND_UI = -1;

// Whoever routes a WM_NOTIFY through OnCmdMsg passes the address of one of these as pExtra; the
// ON_NOTIFY thunks cast to it without a check.
struct AFX_NOTIFY {
    // Passed on to the handler, which writes its answer for the notification's sender through it.
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// One call of a handler, with what the thunk needs to decode its arguments.
struct AfxMessageCall {
    UINT message;
    // OnCmdMsg leaves wParam and lParam at zero: command thunks work from nID and pExtra, and
    // plain-message thunks decode these two.
    WPARAM wParam;
    LPARAM lParam;
    // The id that was sent, not the row's first id, so a range handler can tell which item it is
    // called for.
    UINT nID;
    // A CCmdUI for a state update and an AFX_NOTIFY for a notification. The kind of row decides
    // the cast, so the sender must pass the matching type.
    void* pExtra;
    // Written only by thunks whose message has an answer; the others leave the value the caller
    // put there.
    LRESULT result;
};

// Calls the handler; FALSE when a handler of the ..._EX kind declined the command.
typedef BOOL (*AFX_PMSG)(CCmdTarget* target, AfxMessageCall& call);

// OnCmdMsg matches a row by message, code and id range together. FindMessageEntry matches by
// message alone and accepts only rows whose code and ids are zero.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // WM_COMMAND, WM_NOTIFY or the message itself
    UINT nCode;    // control notification or CN_ code; 0 for plain messages
    UINT nID;      // first control or command id; 0 for plain messages
    // Inclusive, and equal to nID for a single id: a row from 100 to 103 takes the four ids 100,
    // 101, 102 and 103.
    UINT nLastID;
    // Null marks the end of the table, so a row placed after one without a handler is never
    // reached.
    AFX_PMSG pfn;
};

// One link in the chain that OnCmdMsg and FindMessageEntry follow, holding one class's own rows
// and the way to its base's.
struct AFX_MSGMAP {
    // Called when the search moves up a class; null ends the search.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    // The table carries no length, so it must close with a row whose pfn is null.
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Filled in by OnCmdMsg when a probe finds a handler. It stays as it was when none is found, so
// set both members to null beforehand.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    const AFX_MSGMAP_ENTRY* pEntry;
};

// Leaves the access level at protected. The static getter is what a derived class's map links to;
// the virtual one lets a search begin at the object's real class.
#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens a function body and an array that END_MESSAGE_MAP closes, so only row macros may stand
// between the two. Each row macro brings its own trailing comma. ThisClass is the type that
// AFX_THIS casts to, and baseClass must have a message map getter of its own or an inherited one.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Adds the closing row that stops the search, then links the map to the base's getter. Without
// this macro the array and the function stay open.
#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, nullptr }                                                                        \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

// The lambda captures nothing, which is what lets it convert to the plain function pointer
// AFX_PMSG. body is a single macro argument, so a comma in it must stand inside parentheses.
#define AFX_THUNK(body) [](CCmdTarget* _t, AfxMessageCall& _c) -> BOOL { body }
// An unchecked downcast. It holds because a row is reached only through the map of the target's
// own class or of one of its bases.
#define AFX_THIS (static_cast<ThisClass*>(_t))

// Commands, command ranges and command-state updates.
#define ON_COMMAND(id, memberFxn)                                                                  \
    {                                                                                              \
        WM_COMMAND, static_cast<UINT>(CN_COMMAND), static_cast<UINT>(id), static_cast<UINT>(id),   \
            AFX_THUNK((void)_c; AFX_THIS->memberFxn(); return TRUE;)                               \
    }                                                                                              \
    ,
// The handler takes the id and returns a BOOL. FALSE comes back out of OnCmdMsg as not handled, so
// a caller can offer the command to another target.
#define ON_COMMAND_EX(id, memberFxn)                                                               \
    {                                                                                              \
        WM_COMMAND, static_cast<UINT>(CN_COMMAND), static_cast<UINT>(id), static_cast<UINT>(id),   \
            AFX_THUNK(return AFX_THIS->memberFxn(_c.nID);)                                         \
    }                                                                                              \
    ,
// The handler gets the id that was sent: with a range from 200 to 209 and the id 203, it can take
// 203 - 200 = 3 as an index. The command counts as handled whatever the handler does.
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                    \
    {                                                                                              \
        WM_COMMAND, static_cast<UINT>(CN_COMMAND), static_cast<UINT>(id),                          \
            static_cast<UINT>(idLast), AFX_THUNK(AFX_THIS->memberFxn(_c.nID); return TRUE;)        \
    }                                                                                              \
    ,
// The code differs from ON_COMMAND's, so both rows can stand for one id without hiding each other.
// OnCmdMsg ignores this thunk's TRUE and goes by m_bContinueRouting, which is how a handler
// declines an update.
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                        \
    {                                                                                              \
        WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), static_cast<UINT>(id),                \
            static_cast<UINT>(id),                                                                 \
            AFX_THUNK(AFX_THIS->memberFxn(static_cast<CCmdUI*>(_c.pExtra)); return TRUE;)          \
    }                                                                                              \
    ,
// The handler receives no separate id; it reads m_nID of the CCmdUI to see which item of the range
// is asked about.
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                                          \
    {                                                                                              \
        WM_COMMAND, static_cast<UINT>(CN_UPDATE_COMMAND_UI), static_cast<UINT>(id),                \
            static_cast<UINT>(idLast),                                                             \
            AFX_THUNK(AFX_THIS->memberFxn(static_cast<CCmdUI*>(_c.pExtra)); return TRUE;)          \
    }                                                                                              \
    ,

// Control notifications through WM_COMMAND.
#define ON_CONTROL(code, id, memberFxn)                                                            \
    {                                                                                              \
        WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),         \
            AFX_THUNK((void)_c; AFX_THIS->memberFxn(); return TRUE;)                               \
    }                                                                                              \
    ,
// The code comes first and then the range. The handler receives the control's id but not the code,
// so one function used for two codes cannot tell them apart.
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn)                                              \
    {                                                                                              \
        WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast),     \
            AFX_THUNK(AFX_THIS->memberFxn(_c.nID); return TRUE;)                                   \
    }                                                                                              \
    ,
// BN_CLICKED is 0, the same as CN_COMMAND, so this row has the same key as ON_COMMAND for that id;
// of two such rows in one table, the first is used.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
// The handler gets no arguments, so it has to ask the control for its new text.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)

// Notifications through WM_NOTIFY.
#define ON_NOTIFY(code, id, memberFxn)                                                             \
    {                                                                                              \
        WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),          \
            AFX_THUNK(auto* _n = static_cast<AFX_NOTIFY*>(_c.pExtra);                              \
                      AFX_THIS->memberFxn(_n->pNMHDR, _n->pResult); return TRUE;)                  \
    }                                                                                              \
    ,
// The handler takes the id before the two notification arguments, so a function written for
// ON_NOTIFY does not fit here.
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn)                                               \
    {                                                                                              \
        WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast),      \
            AFX_THUNK(auto* _n = static_cast<AFX_NOTIFY*>(_c.pExtra);                              \
                      AFX_THIS->memberFxn(_c.nID, _n->pNMHDR, _n->pResult); return TRUE;)          \
    }                                                                                              \
    ,

// Plain messages.
#define ON_MESSAGE(message, memberFxn)                                                             \
    {                                                                                              \
        static_cast<UINT>(message), 0, 0, 0,                                                       \
            AFX_THUNK(_c.result = AFX_THIS->memberFxn(_c.wParam, _c.lParam); return TRUE;)         \
    }                                                                                              \
    ,

// The zero code and ids are what FindMessageEntry asks for; a row with another value there is
// passed over for a plain message.
#define AFX_WM_ENTRY(message, body) {message, 0, 0, 0, AFX_THUNK(body)},
// The coordinates are read as signed 16-bit numbers, so a point left of or above the origin stays
// negative: a low word of 0xFFFB gives -5, not 65531.
#define AFX_POINT_ARG CPoint(GET_X_LPARAM(_c.lParam), GET_Y_LPARAM(_c.lParam))

// The handler's return value becomes the message's result; by the Windows convention, -1 stops the
// creation of the window.
#define ON_WM_CREATE()                                                                             \
    AFX_WM_ENTRY(WM_CREATE,                                                                        \
                 _c.result = AFX_THIS->OnCreate(reinterpret_cast<LPCREATESTRUCT>(_c.lParam));      \
                 return TRUE;)
#define ON_WM_DESTROY() AFX_WM_ENTRY(WM_DESTROY, (void)_c; AFX_THIS->OnDestroy(); return TRUE;)
#define ON_WM_CLOSE() AFX_WM_ENTRY(WM_CLOSE, (void)_c; AFX_THIS->OnClose(); return TRUE;)
#define ON_WM_PAINT() AFX_WM_ENTRY(WM_PAINT, (void)_c; AFX_THIS->OnPaint(); return TRUE;)
// wParam carries the device context. The handler's BOOL becomes the result and by convention says
// whether the background was erased.
#define ON_WM_ERASEBKGND()                                                                         \
    AFX_WM_ENTRY(WM_ERASEBKGND,                                                                    \
                 _c.result = AfxCallWithDC(                                                        \
                     _c.wParam,                                                                    \
                     [&](CDC* _dc) { return static_cast<LRESULT>(AFX_THIS->OnEraseBkgnd(_dc)); }); \
                 return TRUE;)
// The device context comes in wParam and the control's window in lParam. The brush that OnCtlColor
// returns becomes the message's result, so it must still exist when the control paints with it.
#define AFX_CTLCOLOR_ENTRY(message, type)                                                          \
    AFX_WM_ENTRY(message,                                                                          \
                 _c.result = AfxCallWithDC(                                                        \
                     _c.wParam,                                                                    \
                     [&](CDC* _dc) {                                                               \
                         return reinterpret_cast<LRESULT>(AFX_THIS->OnCtlColor(                    \
                             _dc, CWnd::FromHandle(reinterpret_cast<HWND>(_c.lParam)), type));     \
                     });                                                                           \
                 return TRUE;)
// Expands to six rows that share one OnCtlColor, which tells the requests apart by type.
#define ON_WM_CTLCOLOR()                                                                           \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLOREDIT, CTLCOLOR_EDIT)                                             \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORLISTBOX, CTLCOLOR_LISTBOX)                                       \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORBTN, CTLCOLOR_BTN)                                               \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORDLG, CTLCOLOR_DLG)                                               \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORSCROLLBAR, CTLCOLOR_SCROLLBAR)                                   \
    AFX_CTLCOLOR_ENTRY(WM_CTLCOLORSTATIC, CTLCOLOR_STATIC)
// A control's own answer to the colour request it sends its parent: the parent hands the request
// back to the control first (CWnd::OnChildNotify) as message WM_REFLECT_BASE + the request; a
// control that answers with no brush leaves the request to the parent.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// Unlike the other message rows, this thunk can return FALSE after its handler has run: a null
// brush means the request is still unanswered. WM_CTLCOLOREDIT, 0x0133, is looked up here as
// 0xBC00 + 0x0133 = 0xBD33.
#define AFX_CTLCOLOR_REFLECT_ENTRY(message, type)                                                  \
    AFX_WM_ENTRY(                                                                                  \
        WM_REFLECT_BASE + message,                                                                 \
        _c.result = AfxCallWithDC(                                                                 \
            _c.wParam,                                                                             \
            [&](CDC* _dc) { return reinterpret_cast<LRESULT>(AFX_THIS->CtlColor(_dc, type)); });   \
        return _c.result != 0;)
// Has no row for the dialog request, unlike ON_WM_CTLCOLOR, so a reflected WM_CTLCOLORDLG does not
// reach CtlColor through this macro.
#define ON_WM_CTLCOLOR_REFLECT()                                                                   \
    AFX_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLOREDIT, CTLCOLOR_EDIT)                                     \
    AFX_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORLISTBOX, CTLCOLOR_LISTBOX)                               \
    AFX_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORBTN, CTLCOLOR_BTN)                                       \
    AFX_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORSCROLLBAR, CTLCOLOR_SCROLLBAR)                           \
    AFX_CTLCOLOR_REFLECT_ENTRY(WM_CTLCOLORSTATIC, CTLCOLOR_STATIC)
// One OnTimer serves all timers of the window, so the handler must check the id it is given.
#define ON_WM_TIMER()                                                                              \
    AFX_WM_ENTRY(WM_TIMER, AFX_THIS->OnTimer(static_cast<UINT_PTR>(_c.wParam)); return TRUE;)
// Width and height are read as signed 16-bit values, which is exact up to 32767.
#define ON_WM_SIZE()                                                                               \
    AFX_WM_ENTRY(WM_SIZE, AFX_THIS->OnSize(static_cast<UINT>(_c.wParam), GET_X_LPARAM(_c.lParam),  \
                                           GET_Y_LPARAM(_c.lParam));                               \
                 return TRUE;)
// wParam holds the key and button flags. The handler returns nothing and the message's result is
// left alone.
#define AFX_MOUSE_ENTRY(message, memberFxn)                                                        \
    AFX_WM_ENTRY(message, AFX_THIS->memberFxn(static_cast<UINT>(_c.wParam), AFX_POINT_ARG);        \
                 return TRUE;)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_MBUTTONDOWN() AFX_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_MOUSE_ENTRY(WM_MBUTTONUP, OnMButtonUp)
// The wheel's point is in screen coordinates; the handler's answer is the message's result.
#define ON_WM_MOUSEWHEEL()                                                                         \
    AFX_WM_ENTRY(WM_MOUSEWHEEL,                                                                    \
                 _c.result = AFX_THIS->OnMouseWheel(                                               \
                     LOWORD(_c.wParam), static_cast<short>(HIWORD(_c.wParam)), AFX_POINT_ARG);     \
                 return TRUE;)
// The low word of wParam is the scroll code and the high word the position. The position has 16
// bits only: 70000 would arrive as 70000 - 65536 = 4464, so a handler for longer ranges has to ask
// the scroll bar for it.
#define AFX_SCROLL_ENTRY(message, memberFxn)                                                       \
    AFX_WM_ENTRY(message,                                                                          \
                 AFX_THIS->memberFxn(LOWORD(_c.wParam), HIWORD(_c.wParam),                         \
                                     CWnd::FromHandle(reinterpret_cast<HWND>(_c.lParam)));         \
                 return TRUE;)
#define ON_WM_HSCROLL() AFX_SCROLL_ENTRY(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() AFX_SCROLL_ENTRY(WM_VSCROLL, OnVScroll)
#define ON_WM_QUERYNEWPALETTE()                                                                    \
    AFX_WM_ENTRY(WM_QUERYNEWPALETTE, _c.result = AFX_THIS->OnQueryNewPalette(); return TRUE;)
// wParam names the window that changed the palette, so a handler can compare it with itself and
// not answer its own change.
#define ON_WM_PALETTECHANGED()                                                                     \
    AFX_WM_ENTRY(WM_PALETTECHANGED,                                                                \
                 AFX_THIS->OnPaletteChanged(CWnd::FromHandle(reinterpret_cast<HWND>(_c.wParam)));  \
                 return TRUE;)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
// lParam's low word is the repeat count and its high word the flags, so the previous-state bit,
// bit 30 of lParam, is 0x4000 in the handler's last argument.
#define AFX_KEY_ENTRY(message, memberFxn)                                                          \
    AFX_WM_ENTRY(message, AFX_THIS->memberFxn(static_cast<UINT>(_c.wParam), LOWORD(_c.lParam),     \
                                              HIWORD(_c.lParam));                                  \
                 return TRUE;)
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
// The argument is the window that loses the focus.
#define ON_WM_SETFOCUS()                                                                           \
    AFX_WM_ENTRY(WM_SETFOCUS,                                                                      \
                 AFX_THIS->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(_c.wParam)));        \
                 return TRUE;)
// Here the argument is the window that receives the focus, the opposite of OnSetFocus.
#define ON_WM_KILLFOCUS()                                                                          \
    AFX_WM_ENTRY(WM_KILLFOCUS,                                                                     \
                 AFX_THIS->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(_c.wParam)));       \
                 return TRUE;)
// The point is in screen coordinates, so a handler has to convert it before comparing it with
// client positions.
#define ON_WM_NCHITTEST()                                                                          \
    AFX_WM_ENTRY(WM_NCHITTEST, _c.result = AFX_THIS->OnNcHitTest(AFX_POINT_ARG); return TRUE;)
#define ON_WM_CANCELMODE()                                                                         \
    AFX_WM_ENTRY(WM_CANCELMODE, (void)_c; AFX_THIS->OnCancelMode(); return TRUE;)
// The window that gains the capture comes in lParam, not in wParam as with the focus messages.
#define ON_WM_CAPTURECHANGED()                                                                     \
    AFX_WM_ENTRY(WM_CAPTURECHANGED,                                                                \
                 AFX_THIS->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(_c.lParam)));  \
                 return TRUE;)
// CCmdUI::SetCheck relies on this answer: a control that leaves out DLGC_BUTTON is not sent the
// check state.
#define ON_WM_GETDLGCODE()                                                                         \
    AFX_WM_ENTRY(WM_GETDLGCODE, _c.result = AFX_THIS->OnGetDlgCode(); return TRUE;)
#define ON_WM_ENABLE()                                                                             \
    AFX_WM_ENTRY(WM_ENABLE, AFX_THIS->OnEnable(static_cast<BOOL>(_c.wParam)); return TRUE;)

// OnCtlColor's control kinds.
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

// OnCmdMsg searches only this object's own map chain. It is virtual, so a derived class can pass
// what it does not handle on to other targets.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // Looks for a handler of the command, notification or update in this object's message map
    // and its bases. nCode is a CN_ code, a control notification code, or MAKELONG(notify
    // code, WM_NOTIFY). With pHandlerInfo the handler is only found, not called.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

protected:
    // Written out by hand because DECLARE_MESSAGE_MAP marks GetMessageMap as an override, and
    // CObject has no such method to override.
    static const AFX_MSGMAP* GetThisMessageMap();
    // Both searches start from this call, so they see the most derived map even when the search
    // runs in base-class code.
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The entry for a plain message, searched through the map chain; null when none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message) const;
};

// Sees every command handler before it runs (not state updates or notifications), so that a test
// learns which command a click or a key carried out: Carry answers whether the handler runs;
// a command it holds back counts as handled.
class CCommandWatch {
public:
    virtual ~CCommandWatch() = default;
    // Called for the command code 0 alone, which includes a button's BN_CLICKED. target is the
    // object whose map held the row, and probes do not come here.
    virtual bool Carry(UINT id, CCmdTarget* target) = 0;
};
// Installs the watch (null: none). Not owned.
void AfxSetCommandWatch(CCommandWatch* watch);

// The state of one user-interface item (menu item, tool-bar button, dialog control) asked
// for by the idle-time update.
class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;
    // An override has to set m_bEnableChanged as well; otherwise DoUpdate takes the item for one
    // without a rule and sets its state from the handler probe.
    virtual void Enable(BOOL on = TRUE);
    // By the Windows convention 0 clears the mark, 1 sets it and 2 shows the undecided state of a
    // three-state button.
    virtual void SetCheck(int check = 1);
    // The base version makes no difference between a radio mark and a check mark. It does not
    // clear the other items of a group, so each needs its own update.
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(LPCSTR text);
    // Shows or hides the item (menu items only; other items ignore it).
    virtual void SetVisible(BOOL) {}
    // The item's text when the update comes from a menu; FALSE for other items.
    virtual BOOL GetMenuText(std::string*) const { return FALSE; }
    // Routes the update to the target; disables the item when nothing handled it and no
    // command handler exists, if asked to.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

    // Has to be set before DoUpdate, which routes both the update and the probe by it.
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    // When this is null or has no window, the base class's Enable, SetCheck and SetText change
    // nothing on the screen.
    CWnd* m_pOther = nullptr; // the control that shows the item, if any
    // Cleared at the start of each DoUpdate and set by Enable, so it tells whether a rule chose
    // the state during this update.
    BOOL m_bEnableChanged = FALSE;
    // An update handler sets this to TRUE to decline; OnCmdMsg then returns FALSE as if it had
    // found no handler.
    BOOL m_bContinueRouting = FALSE;
};

// Calls f with a CDC wrapped around a device-context handle (used by the message-map thunks).
template <typename F> LRESULT AfxCallWithDC(WPARAM dc, F f);
