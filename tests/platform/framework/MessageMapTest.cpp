// Message maps, command routing and the idle-time command-state update.
#include "platform/framework/Dc.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/SignalConnection.h"
#include "platform/framework/StdControls.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <new>
#include <string>
#include <vector>

namespace {
namespace message_map_test {

constexpr UINT WM_TEST_PING = WM_USER + 30;
constexpr int ID_ENABLED_BUTTON = 200;
constexpr int ID_DISABLED_BUTTON = 201;
constexpr int ID_UNHANDLED_BUTTON = 202;
constexpr int ID_CHECK = 203;
constexpr int ID_ROUTED_BUTTON = 204;

class CBaseTarget : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::string> calls;

protected:
    LRESULT OnPing(WPARAM wParam, LPARAM) {
        calls.push_back("base ping " + std::to_string(wParam));
        return 7;
    }
    void OnBaseCommand() { calls.push_back("base command"); }
};

BEGIN_MESSAGE_MAP(CBaseTarget, CWnd)
ON_MESSAGE(WM_TEST_PING, OnPing)
ON_COMMAND(100, OnBaseCommand)
ON_COMMAND(101, OnBaseCommand)
END_MESSAGE_MAP()

class CDerivedTarget : public CBaseTarget {
    DECLARE_MESSAGE_MAP()
public:
    BOOL commandEnabled = TRUE;

protected:
    // Overrides the base's handler of 101 only.
    void OnDerivedCommand() { calls.push_back("derived command"); }
    void OnRange(UINT id) { calls.push_back("range " + std::to_string(id)); }
    void OnUpdateRange(CCmdUI* ui) { ui->Enable(commandEnabled); }
    void OnNotifyTest(NMHDR* header, LRESULT* result) {
        calls.push_back("notify " + std::to_string(header->idFrom));
        *result = 99;
    }
};

BEGIN_MESSAGE_MAP(CDerivedTarget, CBaseTarget)
ON_COMMAND(101, OnDerivedCommand)
ON_COMMAND_RANGE(110, 119, OnRange)
ON_UPDATE_COMMAND_UI_RANGE(110, 119, OnUpdateRange)
ON_NOTIFY(static_cast<UINT>(-12345), 300, OnNotifyTest)
END_MESSAGE_MAP()

class MessageMapTest : public FrameworkTest {};

// A window whose handler of one message runs out of memory.
class COutOfMemoryTarget : public CWnd {
public:
    static constexpr UINT kFails = WM_USER + 71;
    static constexpr UINT kAnswers = WM_USER + 72;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kFails)
            throw std::bad_alloc();
        if (message == kAnswers)
            return 42;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A handler out of memory, sent or posted to, stops at the message dispatch: the user is told,
// and the program and the window go on.
TEST_F(MessageMapTest, AHandlerOutOfMemoryStopsAtTheDispatchAndIsReported) {
    COutOfMemoryTarget target;
    ASSERT_TRUE(CreateOwnerWindow(target, "target", 100, 100));
    char expected[256] = "";
    ASSERT_NE(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            ERROR_NOT_ENOUGH_MEMORY, 0, expected, sizeof expected, nullptr),
              0u);
    Script().ExpectMessageBox(IDOK);
    EXPECT_EQ(target.SendMessage(COutOfMemoryTarget::kFails), 0);
    Script().ExpectMessageBox(IDOK);
    ASSERT_TRUE(target.PostMessage(COutOfMemoryTarget::kFails));
    PumpFor(50);
    EXPECT_TRUE(Script().Done());
    EXPECT_EQ(Script().messageBoxTexts, (std::vector<std::string>{expected, expected}));
    EXPECT_EQ(target.SendMessage(COutOfMemoryTarget::kAnswers), 42);
    target.DestroyWindow();
}

// A handler connected straight to a signal of the toolkit (a timer's, here; a hosted widget's or
// the media player's in the program) that runs out of memory stops at the connection, as a
// message's handler stops at the dispatch: the user is told, and the signal's next emission
// reaches the handler again.
TEST_F(MessageMapTest, ASignalsHandlerOutOfMemoryStopsAtItsConnectionAndIsReported) {
    char expected[256] = "";
    ASSERT_NE(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            ERROR_NOT_ENOUGH_MEMORY, 0, expected, sizeof expected, nullptr),
              0u);
    QTimer timer;
    int calls = 0;
    std::vector<int> sizes;
    AfxConnectSignal(&timer, &QTimer::objectNameChanged, &timer, [&](const QString& name) {
        ++calls;
        if (name == "fails")
            throw std::bad_alloc();
        sizes.push_back(static_cast<int>(name.size()));
    });
    Script().ExpectMessageBox(IDOK);
    timer.setObjectName("fails");
    EXPECT_TRUE(Script().Done());
    EXPECT_EQ(Script().messageBoxTexts, std::vector<std::string>{expected});
    timer.setObjectName("next");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sizes, std::vector<int>{4});
}

TEST_F(MessageMapTest, HandlersAreFoundThroughTheClassChain) {
    CDerivedTarget target;
    ASSERT_TRUE(target.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    EXPECT_EQ(target.SendMessage(WM_TEST_PING, 3), 7);
    target.SendMessage(WM_COMMAND, 100);
    target.SendMessage(WM_COMMAND, 101);
    target.SendMessage(WM_COMMAND, 115);
    target.SendMessage(WM_COMMAND, 120); // outside every entry: nobody answers

    NMHDR header = {target.m_hWnd, 300, static_cast<UINT>(-12345)};
    EXPECT_EQ(target.SendMessage(WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&header)), 99);
    header.idFrom = 301; // same code, other control: not handled
    EXPECT_EQ(target.SendMessage(WM_NOTIFY, 301, reinterpret_cast<LPARAM>(&header)), 0);

    std::vector<std::string> expected = {"base ping 3", "base command", "derived command",
                                         "range 115", "notify 300"};
    EXPECT_EQ(target.calls, expected);
}

TEST_F(MessageMapTest, ACommandWhoseStateIsDisabledIsNotCarriedOut) {
    CDerivedTarget target;
    ASSERT_TRUE(target.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    target.commandEnabled = FALSE;
    target.SendMessage(WM_COMMAND, 112);
    EXPECT_TRUE(target.calls.empty());
    target.commandEnabled = TRUE;
    target.SendMessage(WM_COMMAND, 112);
    EXPECT_EQ(target.calls, std::vector<std::string>{"range 112"});
}

// A control that answers one notification code of its own and leaves the others to its parent.
class CSelfNotifyingControl : public CWnd {
public:
    std::vector<UINT> taken;
    BOOL OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (message != WM_NOTIFY || header->code != static_cast<UINT>(-777))
            return FALSE;
        taken.push_back(header->code);
        *result = 5;
        return TRUE;
    }
};

TEST_F(MessageMapTest, AControlSeesItsOwnNotificationsBeforeItsParentsMap) {
    CDerivedTarget parent;
    ASSERT_TRUE(parent.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    CSelfNotifyingControl control;
    RECT area = {0, 0, 10, 10};
    ASSERT_TRUE(control.Create("Static", "", WS_CHILD, area, &parent, 300));

    NMHDR own = {control.m_hWnd, 300, static_cast<UINT>(-777)};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&own)), 5);
    // A code the control leaves reaches the parent's map, once.
    NMHDR left = {control.m_hWnd, 300, static_cast<UINT>(-12345)};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&left)), 99);

    EXPECT_EQ(control.taken, std::vector<UINT>{static_cast<UINT>(-777)});
    EXPECT_EQ(parent.calls, std::vector<std::string>{"notify 300"});
}

// A dialog whose buttons carry commands, kept up to date at idle time by the application.
class CCommandDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    BOOL allow = FALSE;
    BOOL routedAway = FALSE;
    int commands = 0;

    // Stands in for a frame that sends a command, in one of its modes, to a window without a
    // handler for it.
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
        if (id == ID_ROUTED_BUTTON && routedAway)
            return FALSE;
        return CDialog::OnCmdMsg(id, code, extra, info);
    }

protected:
    void OnEnabledCommand() { ++commands; }
    void OnUpdateEnabled(CCmdUI* ui) { ui->Enable(TRUE); }
    void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(allow); }
    void OnUpdateCheck(CCmdUI* ui) { ui->SetCheck(allow ? 1 : 0); }
    LRESULT OnIdleUpdate(WPARAM, LPARAM) {
        UpdateDialogControls(this, TRUE);
        return 0;
    }
};

BEGIN_MESSAGE_MAP(CCommandDialog, CDialog)
ON_COMMAND(ID_ENABLED_BUTTON, OnEnabledCommand)
ON_COMMAND(ID_ROUTED_BUTTON, OnEnabledCommand)
ON_UPDATE_COMMAND_UI(ID_ENABLED_BUTTON, OnUpdateEnabled)
ON_UPDATE_COMMAND_UI(ID_DISABLED_BUTTON, OnUpdateDisabled)
ON_UPDATE_COMMAND_UI(ID_CHECK, OnUpdateCheck)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdate)
END_MESSAGE_MAP()

const ResDialogItem kCommandItems[] = {
    {"Button", "Go", ID_ENABLED_BUTTON, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 5, 5, 40, 14},
    {"Button", "Maybe", ID_DISABLED_BUTTON, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 50, 5, 40, 14},
    {"Button", "Nobody", ID_UNHANDLED_BUTTON, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 95, 5, 40, 14},
    {"Button", "Flag", ID_CHECK, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 5, 25, 40, 10},
    {"Button", "Routed", ID_ROUTED_BUTTON, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 50, 25, 40, 14},
};
const ResDialogTemplate kCommandTemplate = {9001,       WS_POPUP | WS_CAPTION, 0, 0, 0, 150, 50,
                                            "Commands", kCommandItems,         5};

TEST_F(MessageMapTest, IdleTimeUpdateSetsControlStatesAndDisablesCommandsWithoutHandlers) {
    CCommandDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&kCommandTemplate));
    CWinApp* app = AfxGetApp();
    app->m_pMainWnd = &dialog;
    app->OnIdle(0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, ID_ENABLED_BUTTON)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, ID_DISABLED_BUTTON)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, ID_UNHANDLED_BUTTON)));
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_CHECK), 0u);

    dialog.allow = TRUE;
    app->OnIdle(0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, ID_DISABLED_BUTTON)));
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_CHECK), 1u);

    // A command greyed while no handler could be reached is enabled again once one can be.
    dialog.routedAway = TRUE;
    app->OnIdle(0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, ID_ROUTED_BUTTON)));
    dialog.routedAway = FALSE;
    app->OnIdle(0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, ID_ROUTED_BUTTON)));

    // A click on an enabled button reaches its command handler.
    ClickButton(dialog, ID_ENABLED_BUTTON);
    EXPECT_EQ(dialog.commands, 1);
    app->m_pMainWnd = nullptr;
    dialog.DestroyWindow();
}

// A window whose idle update repaints a control every time, as an update that writes a text it
// already shows does.
class CRepaintingDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    int turns = 0;

protected:
    LRESULT OnIdleUpdate(WPARAM, LPARAM) {
        ++turns;
        ::InvalidateRect(::GetDlgItem(m_hWnd, ID_CHECK), nullptr, TRUE);
        return 0;
    }
};

BEGIN_MESSAGE_MAP(CRepaintingDialog, CDialog)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdate)
END_MESSAGE_MAP()

TEST_F(MessageMapTest, AnIdleUpdateThatRepaintsDoesNotBringTheNextIdleTurn) {
    CRepaintingDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&kCommandTemplate));
    dialog.ShowWindow(SW_SHOW);
    CWinApp* app = AfxGetApp();
    app->m_pMainWnd = &dialog;
    // Half a second of the application's own loop with nothing to do, then a message (which
    // brings a turn), then another half second.
    int turnsBeforeMessage = 0;
    QTimer::singleShot(500, [&] {
        turnsBeforeMessage = dialog.turns;
        dialog.PostMessage(WM_NULL);
    });
    QTimer::singleShot(1000, [] { PostQuitMessage(0); });
    app->Run();
    EXPECT_GE(turnsBeforeMessage, 1);
    EXPECT_LE(turnsBeforeMessage, 3) << "the repaints kept the idle turns coming";
    EXPECT_GT(dialog.turns, turnsBeforeMessage) << "a message brought no idle turn";
    EXPECT_LE(dialog.turns, turnsBeforeMessage + 3);
    app->m_pMainWnd = nullptr;
    dialog.DestroyWindow();
}

// A parent that colours its edits: red behind editable ones, green behind read-only ones, which
// ask as statics.
class CColouringParent : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CColouringParent() {
        red.CreateSolidBrush(RGB(255, 0, 0));
        green.CreateSolidBrush(RGB(0, 255, 0));
    }
    HBRUSH OnCtlColor(CDC*, CWnd*, UINT type) {
        return static_cast<HBRUSH>(type == CTLCOLOR_EDIT ? red.m_hObject : green.m_hObject);
    }
    CBrush red;
    CBrush green;
};

BEGIN_MESSAGE_MAP(CColouringParent, CWnd)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

// An edit that answers its own colour request with blue, or leaves it to the parent.
class CSelfColouringEdit : public CEdit {
    DECLARE_MESSAGE_MAP()
public:
    CSelfColouringEdit() { blue.CreateSolidBrush(RGB(0, 0, 255)); }
    HBRUSH CtlColor(CDC*, UINT) { return answers ? static_cast<HBRUSH>(blue.m_hObject) : nullptr; }
    CBrush blue;
    bool answers = true;
};

BEGIN_MESSAGE_MAP(CSelfColouringEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

TEST_F(MessageMapTest, AnEditPaintsWithTheColourItsParentOrItselfGives) {
    CColouringParent parent;
    ASSERT_TRUE(
        parent.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 120, nullptr, nullptr));
    CEdit editable;
    CEdit readOnly;
    CSelfColouringEdit own;
    CSelfColouringEdit leaving;
    leaving.answers = false;
    ASSERT_TRUE(
        editable.Create("Edit", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 90, 20), &parent, 1));
    ASSERT_TRUE(readOnly.Create("Edit", "", WS_CHILD | WS_VISIBLE | ES_READONLY,
                                CRect(0, 30, 90, 50), &parent, 2));
    ASSERT_TRUE(own.Create("Edit", "", WS_CHILD | WS_VISIBLE | ES_READONLY, CRect(0, 60, 90, 80),
                           &parent, 3));
    ASSERT_TRUE(
        leaving.Create("Edit", "", WS_CHILD | WS_VISIBLE, CRect(0, 90, 90, 110), &parent, 4));
    struct Case {
        const char* what;
        CWnd* edit;
        QColor colour;
    };
    const Case cases[] = {
        {"editable", &editable, QColor(255, 0, 0)},
        {"read-only", &readOnly, QColor(0, 255, 0)},
        {"its own answer", &own, QColor(0, 0, 255)},
        {"no answer of its own", &leaving, QColor(255, 0, 0)},
    };
    for (const Case& c : cases) {
        const QImage picture = WidgetFromWindow(c.edit->m_hWnd)->grab().toImage();
        EXPECT_EQ(picture.pixelColor(picture.width() - 4, picture.height() / 2), c.colour)
            << c.what;
    }
    parent.DestroyWindow();
}

} // namespace message_map_test
} // namespace
