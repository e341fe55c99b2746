// The source manager over SANE's test backend, called as the scanner code calls it: the picker
// lists what scanimage lists, the default source is the one chosen last, a page comes through
// the source dialog and a native transfer with scanimage's pixels, and a missing library is
// found missing.
#include "platform/sane/SourceManager.h"
#include "core/DibFile.h"
#include "platform/framework/WindowState.h"
#include "platform/framework/WindowWidgets.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/SaneTestBackend.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {
namespace source_manager_test {

LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

class SourceManagerTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ParentProc;
        windowClass.lpszClassName = "OrvxScanParent";
        RegisterClass(&windowClass); // a second test in the process finds it registered
        m_parent = CreateWindowEx(0, "OrvxScanParent", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(m_parent, nullptr);
        // The choice of an earlier test in the process is not this one's.
        SetLastChosenScanSource(nullptr);
    }
    void TearDown() override {
        if (m_library != nullptr)
            FreeSourceManagerLibrary(m_library);
        DestroyWindow(m_parent);
        FrameworkTest::TearDown();
    }
    void OpenManager() {
        m_library = LoadSourceManagerLibrary();
        ASSERT_NE(m_library, nullptr);
        m_entry = GetSourceManagerEntry(m_library);
        ASSERT_NE(m_entry, nullptr);
        ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &m_parent), TWRC_SUCCESS);
    }
    TW_UINT16 Call(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                   TW_MEMREF data) {
        return m_entry(&m_application, destination, group, type, message, data);
    }
    // The manager's event as the parent's message filter hands it on.
    TW_UINT16 SourceEvent(WPARAM kind, TW_UINT16* answer) {
        MSG message = {m_parent, WM_SCAN_SOURCE_EVENT, kind, 0, 0, {0, 0}};
        TW_EVENT event = {&message, 0};
        const TW_UINT16 result = Call(&m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        *answer = event.TWMessage;
        return result;
    }

    HWND m_parent = nullptr;
    void* m_library = nullptr;
    DSMENTRYPROC m_entry = nullptr;
    TW_IDENTITY m_application = {};
    TW_IDENTITY m_source = {};
};

TEST_F(SourceManagerTest, ThePickerListsTheDevicesOfScanimageAndItsChoiceBecomesTheDefault) {
    UseSaneTestBackend();
    const ToolRun list = RunProgram({tool::kScanimage, "-L"});
    ASSERT_TRUE(list.Succeeded()) << list.Describe();
    // "device `test:0' is a Noname frontend-tester virtual device"
    std::vector<std::string> expected;
    const std::regex line("device `([^']*)' is a (.*)");
    for (std::sregex_iterator it(list.out.begin(), list.out.end(), line), end; it != end; ++it)
        expected.push_back((*it)[2].str() + " (" + (*it)[1].str() + ")");
    ASSERT_EQ(expected.size(), 2u) << list.out;

    OpenManager();
    TW_IDENTITY chosen = {};
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen), TWRC_SUCCESS);
    EXPECT_STREQ(chosen.ProductName, "test:0") << "the first device without a choice";
    std::vector<std::string> shown;
    Script().ExpectDialog(IDD_SCAN_PICKER, [&](ModalRun& run) {
        HWND devices = GetDlgItem(run.handle, IDC_SCAN_DEVICES);
        const auto count = SendMessage(devices, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[256] = {};
            SendMessage(devices, LB_GETTEXT, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(text));
            shown.push_back(text);
        }
        EXPECT_EQ(SendMessage(devices, LB_GETCURSEL, 0, 0), 0);
        SendMessage(devices, LB_SETCURSEL, 1, 0);
        ClickButton(run.handle, IDOK);
    });
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_SUCCESS);
    EXPECT_EQ(shown, expected);
    EXPECT_STREQ(chosen.ProductName, "test:1");
    EXPECT_EQ(chosen.SupportedGroups, DG_CONTROL_AND_IMAGE);

    TW_IDENTITY next = {};
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &next), TWRC_SUCCESS);
    EXPECT_STREQ(next.ProductName, "test:1") << "the one chosen last";
    // Cancel keeps the identity as it was.
    Script().ExpectDialog(IDD_SCAN_PICKER,
                          [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &next), TWRC_CANCEL);
    EXPECT_STREQ(next.ProductName, "test:1");
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
}

TEST_F(SourceManagerTest, APageComesThroughTheSourceDialogAsScanimageScansIt) {
    UseSaneTestBackend(SanePatternSettings());
    OpenManager();
    std::strcpy(m_source.ProductName, "test:0");
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source), TWRC_SUCCESS);
    EXPECT_STREQ(m_source.ProductName, "test:0");
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_FAILURE)
        << "not while a source is open";
    TW_USERINTERFACE ui = {1, 1, m_parent};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);

    // Another window's message is not the source's.
    MSG other = {m_parent, WM_TIMER, 0, 0, 0, {0, 0}};
    TW_EVENT event = {&other, 0};
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_NULL);

    Script().ExpectDialog(IDD_SCAN_SOURCE, [](ModalRun& run) {
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_SCAN_RESOLUTION)), "50");
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_SCAN_RIGHT)), "40");
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_SCAN_RESOLUTION_RANGE)), "1 to 1200 dpi");
        SendDlgItemMessage(run.handle, IDC_SCAN_MODE, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>("Color"));
        SetDlgItemText(run.handle, IDC_SCAN_RESOLUTION, "72");
        SetDlgItemText(run.handle, IDC_SCAN_BOTTOM, "20");
        ClickButton(run.handle, IDOK);
    });
    TW_UINT16 answer = 0;
    ASSERT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
    ASSERT_EQ(answer, MSG_XFERREADY);

    TW_CAPABILITY mechanism = {ICAP_XFERMECH, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &mechanism), TWRC_SUCCESS);
    ASSERT_EQ(mechanism.ConType, TWON_ENUMERATION);
    const auto* values = static_cast<const TW_ENUMERATION*>(GlobalLock(mechanism.hContainer));
    EXPECT_EQ(values->ItemType, TWTY_INT16);
    EXPECT_EQ(values->NumItems, 1u);
    GlobalUnlock(mechanism.hContainer);
    GlobalFree(mechanism.hContainer);

    TW_HANDLE dib = nullptr;
    ASSERT_EQ(Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    ASSERT_NE(dib, nullptr);
    TW_PENDINGXFERS pending = {};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0) << "a flatbed gives one page";
    const std::string bmp = UniqueTestPath(".bmp");
    ASSERT_EQ(SaveDibAsBmpFile(dib, bmp.c_str()), 0u);
    GlobalFree(dib);
    const ScanimagePicture ours = FileRgb(bmp);
    const ScanimagePicture oracle = ScanimageRgb("test:0", "--mode Color --resolution 72 -y 20");
    ASSERT_FALSE(oracle.rgb.empty());
    EXPECT_EQ(ours.width, oracle.width);
    EXPECT_EQ(ours.height, oracle.height);
    EXPECT_TRUE(ours.rgb == oracle.rgb) << "the pixels differ";

    // The source's settings come back for the next page; Close asks for the source's end.
    Script().ExpectDialog(IDD_SCAN_SOURCE, [](ModalRun& run) {
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_SCAN_RESOLUTION)), "72")
            << "the device keeps its settings";
        ClickButton(run.handle, IDCANCEL);
    });
    ASSERT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
    EXPECT_EQ(answer, MSG_CLOSEDSREQ);
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_FAILURE)
        << "not while enabled";
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
}

// The progress of a page whose helper process dies after the first piece.
class KillingProgress : public CScanTransferProgress {
public:
    explicit KillingProgress(int process) : m_process(process) {}
    void Begin(int64_t) override {}
    bool Step(int64_t) override {
        if (m_steps++ == 0)
            kill(m_process, SIGKILL);
        return true;
    }
    void End() override {}

private:
    int m_process;
    int m_steps = 0;
};

TEST_F(SourceManagerTest, AHelperThatDiesMidPageFailsTheTransferAndTheManagerStillCloses) {
    // Reads of 64 KiB that take 20 ms each: the page is still coming when its progress first
    // shows.
    UseSaneTestBackend(SanePatternSettings({"read-limit true", "read-limit-size 65536",
                                            "read-delay true", "read-delay-duration 20000"}));
    OpenManager();
    KillingProgress progress(SourceManagerProcessId(m_library));
    SetScanTransferProgress(&progress);
    std::strcpy(m_source.ProductName, "test:0");
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source), TWRC_SUCCESS);
    TW_USERINTERFACE ui = {1, 1, m_parent};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    // A page of many reads: colour at 600 dpi.
    Script().ExpectDialog(IDD_SCAN_SOURCE, [](ModalRun& run) {
        SendDlgItemMessage(run.handle, IDC_SCAN_MODE, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>("Color"));
        SetDlgItemText(run.handle, IDC_SCAN_RESOLUTION, "600");
        ClickButton(run.handle, IDOK);
    });
    TW_UINT16 answer = 0;
    ASSERT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
    ASSERT_EQ(answer, MSG_XFERREADY);
    TW_HANDLE dib = nullptr;
    EXPECT_EQ(Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE);
    EXPECT_EQ(dib, nullptr) << "no half page";
    SetScanTransferProgress(nullptr);
    TW_PENDINGXFERS pending = {};
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    // The source dialog comes back over a new helper, with the device set as the page was.
    const int killed = SourceManagerProcessId(m_library);
    Script().ExpectDialog(IDD_SCAN_SOURCE, [](ModalRun& run) {
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, IDC_SCAN_RESOLUTION)));
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_SCAN_RESOLUTION)), "600");
        ClickButton(run.handle, IDCANCEL);
    });
    ASSERT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
    EXPECT_EQ(answer, MSG_CLOSEDSREQ);
    EXPECT_NE(SourceManagerProcessId(m_library), killed);
    EXPECT_NE(SourceManagerProcessId(m_library), -1);
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
    FreeSourceManagerLibrary(m_library);
    m_library = nullptr;
    // A new start has a new helper.
    OpenManager();
    TW_IDENTITY chosen = {};
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
}

// Ends the helper as a crash would, without any call of the program noticing, and waits until
// the system has ended it.
void KillAndAwait(int process) {
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
    ASSERT_GE(handle, 0);
    ASSERT_EQ(kill(process, SIGKILL), 0);
    pollfd ended = {handle, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 5000), 1);
    close(handle);
}

// The helper is up from the source's opening on, so pressing Scan never waits for it; one that
// died while the dialog stood open is replaced at Scan, set as the user set the old one.
TEST_F(SourceManagerTest, AHelperThatDiedBeforeScanIsReplacedAndScansWithTheDialogsSettings) {
    UseSaneTestBackend(SanePatternSettings());
    OpenManager();
    std::strcpy(m_source.ProductName, "test:0");
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source), TWRC_SUCCESS);
    TW_USERINTERFACE ui = {1, 1, m_parent};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    const int first = SourceManagerProcessId(m_library);
    Script().ExpectDialog(IDD_SCAN_SOURCE, [first](ModalRun& run) {
        SendDlgItemMessage(run.handle, IDC_SCAN_MODE, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>("Color"));
        SetDlgItemText(run.handle, IDC_SCAN_RESOLUTION, "72");
        SetDlgItemText(run.handle, IDC_SCAN_BOTTOM, "20");
        ClickButton(run.handle, IDOK);
        // Gone between the settings and the page.
        KillAndAwait(first);
    });
    TW_UINT16 answer = 0;
    ASSERT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
    ASSERT_EQ(answer, MSG_XFERREADY);
    TW_HANDLE dib = nullptr;
    ASSERT_EQ(Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    ASSERT_NE(dib, nullptr);
    const int second = SourceManagerProcessId(m_library);
    EXPECT_NE(second, first);
    EXPECT_NE(kill(first, 0), 0) << "the dead helper is reaped";
    const std::string bmp = UniqueTestPath(".bmp");
    ASSERT_EQ(SaveDibAsBmpFile(dib, bmp.c_str()), 0u);
    GlobalFree(dib);
    const ScanimagePicture ours = FileRgb(bmp);
    const ScanimagePicture oracle = ScanimageRgb("test:0", "--mode Color --resolution 72 -y 20");
    ASSERT_FALSE(oracle.rgb.empty());
    EXPECT_EQ(ours.width, oracle.width);
    EXPECT_EQ(ours.height, oracle.height);
    EXPECT_TRUE(ours.rgb == oracle.rgb) << "the pixels differ";

    TW_PENDINGXFERS pending = {};
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    Script().ExpectDialog(IDD_SCAN_SOURCE,
                          [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    ASSERT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
    EXPECT_EQ(answer, MSG_CLOSEDSREQ);
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
    FreeSourceManagerLibrary(m_library);
    m_library = nullptr;
    EXPECT_NE(kill(second, 0), 0) << "the new helper ends with the manager";
}

// The helper started for a source that scans nothing goes with it.
TEST_F(SourceManagerTest, AHelperStartedForASourceThatScansNothingEndsWithTheManager) {
    UseSaneTestBackend(SanePatternSettings());
    OpenManager();
    const int process = SourceManagerProcessId(m_library);
    ASSERT_GT(process, 0);
    std::strcpy(m_source.ProductName, "test:0");
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source), TWRC_SUCCESS);
    TW_USERINTERFACE ui = {1, 1, m_parent};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    Script().ExpectDialog(IDD_SCAN_SOURCE,
                          [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    TW_UINT16 answer = 0;
    ASSERT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
    EXPECT_EQ(answer, MSG_CLOSEDSREQ);
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
    EXPECT_EQ(SourceManagerProcessId(m_library), process) << "one helper for the whole visit";
    FreeSourceManagerLibrary(m_library);
    m_library = nullptr;
    EXPECT_NE(kill(process, 0), 0) << "the helper is ended and reaped";
}

// The progress of a page whose user presses Esc at its second piece.
class StoppingProgress : public CScanTransferProgress {
public:
    void Begin(int64_t) override {}
    bool Step(int64_t) override { return ++m_steps < 2; }
    void End() override {}

private:
    int m_steps = 0;
};

// The next piece is asked for while the program places the last one, and the device may be
// slow to give it; the user's Esc must still stop the page at once and leave the helper serving
// the next scan.
TEST_F(SourceManagerTest, EscOnASlowDeviceStopsThePageAndTheHelperScansAgain) {
    // Reads of at most 1 KiB that take 20 ms each.
    UseSaneTestBackend(SanePatternSettings({"read-limit true", "read-limit-size 1024",
                                            "read-delay true", "read-delay-duration 20000"}));
    OpenManager();
    const int process = SourceManagerProcessId(m_library);
    StoppingProgress progress;
    SetScanTransferProgress(&progress);
    std::strcpy(m_source.ProductName, "test:0");
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source), TWRC_SUCCESS);
    TW_USERINTERFACE ui = {1, 1, m_parent};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    auto scanFromTheDialog = [&](const char* bottom) {
        Script().ExpectDialog(IDD_SCAN_SOURCE, [bottom](ModalRun& run) {
            SetDlgItemText(run.handle, IDC_SCAN_BOTTOM, bottom);
            ClickButton(run.handle, IDOK);
        });
        TW_UINT16 answer = 0;
        EXPECT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
        EXPECT_EQ(answer, MSG_XFERREADY);
    };
    scanFromTheDialog("100");
    TW_HANDLE dib = nullptr;
    EXPECT_EQ(Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_CANCEL);
    EXPECT_EQ(dib, nullptr);
    SetScanTransferProgress(nullptr);
    TW_PENDINGXFERS pending = {};
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(SourceManagerProcessId(m_library), process) << "the helper was not replaced";
    EXPECT_EQ(kill(process, 0), 0) << "the helper was not killed";

    // A short page, whole, through the same helper.
    scanFromTheDialog("5");
    ASSERT_EQ(Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    ASSERT_NE(dib, nullptr);
    const std::string bmp = UniqueTestPath(".bmp");
    ASSERT_EQ(SaveDibAsBmpFile(dib, bmp.c_str()), 0u);
    GlobalFree(dib);
    const ScanimagePicture ours = FileRgb(bmp);
    const ScanimagePicture oracle = ScanimageRgb("test:0", "-y 5");
    ASSERT_FALSE(oracle.rgb.empty());
    EXPECT_EQ(ours.height, oracle.height);
    EXPECT_TRUE(ours.rgb == oracle.rgb) << "the pixels differ";
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    Script().ExpectDialog(IDD_SCAN_SOURCE,
                          [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    TW_UINT16 answer = 0;
    ASSERT_EQ(SourceEvent(1, &answer), TWRC_DSEVENT);
    EXPECT_EQ(answer, MSG_CLOSEDSREQ);
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
}

// The longest the user-interface thread went without running its events while the call ran, in
// milliseconds: a timer of the thread ticks every 20 ms meanwhile.
template <class Call> qint64 LongestStall(Call call) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start();
    call();
    return std::max(longest, clock.elapsed() - last);
}

std::vector<std::string> ListedDevices(HWND picker) {
    std::vector<std::string> listed;
    HWND devices = GetDlgItem(picker, IDC_SCAN_DEVICES);
    const auto count = SendMessage(devices, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256] = {};
        SendMessage(devices, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        listed.push_back(text);
    }
    return listed;
}

// SANE listing devices takes seconds where its backends look for network scanners. Select
// Source asks for the default and then shows the picker: one listing serves both, and the
// user-interface thread runs its events while the listing waits.
TEST_F(SourceManagerTest, OneSelectSourceListsOnceWhileTheInterfaceKeepsRunning) {
    CUnansweringSaneHost host;
    ASSERT_FALSE(host.Address().empty());
    // The listing's delay grows with the build's time scale, so that an open without a listing
    // still comes well before it.
    const qint64 kListingMs = ScaledTestTime(2000);
    UseSlowSaneListing(host, static_cast<int>(kListingMs / 1000), true);
    OpenManager();
    std::vector<std::string> listed;
    Script().ExpectDialog(IDD_SCAN_PICKER, [&](ModalRun& run) {
        listed = ListedDevices(run.handle);
        ClickButton(run.handle, IDCANCEL);
    });
    QElapsedTimer clock;
    clock.start();
    TW_IDENTITY chosen = {};
    const qint64 stall = LongestStall([&] {
        EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen), TWRC_SUCCESS);
        EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_CANCEL);
    });
    const qint64 took = clock.elapsed();
    EXPECT_STREQ(chosen.ProductName, "test:0");
    EXPECT_EQ(listed.size(), 2u) << "the test devices after the slow host";
    EXPECT_GE(took, kListingMs - 200) << "the listing did not wait for the host";
    EXPECT_LT(took, kListingMs * 3 / 2) << "listed more than once";
    EXPECT_LT(stall, 300) << "the user-interface thread stood still";
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
}

// Esc, or the Cancel of the progress window that shows after a second, stops a listing that
// would take half a minute: its helper is ended, and Select Source shows no picker.
TEST_F(SourceManagerTest, StoppingASlowListingEndsItsHelperAndChoosesNothing) {
    CUnansweringSaneHost host;
    ASSERT_FALSE(host.Address().empty());
    UseSlowSaneListing(host, 30, true);
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "the progress window's Cancel");
        OpenManager();
        const int helper = SourceManagerProcessId(m_library);
        ASSERT_GT(helper, 0);
        QElapsedTimer clock;
        clock.start();
        bool stopped = false;
        QTimer stop;
        stop.setInterval(50);
        QObject::connect(&stop, &QTimer::timeout, [&] {
            if (stopped)
                return;
            if (escape && clock.elapsed() > 300) {
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent key(type, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(WidgetFromWindow(m_parent), &key);
                }
                stopped = true;
            }
            if (!escape) {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->isVisible() && window->windowTitle() == "Scanner") {
                        ClickButton(WindowFromWidget(window), IDCANCEL);
                        stopped = true;
                    }
            }
        });
        stop.start();
        TW_IDENTITY chosen = {};
        EXPECT_NE(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen), TWRC_SUCCESS);
        stop.stop();
        EXPECT_TRUE(stopped);
        EXPECT_LT(clock.elapsed(), ScaledTestTime(5000)) << "the wait did not stop";
        // No picker: the script expects none.
        EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_CANCEL);
        EXPECT_NE(kill(helper, 0), 0) << "the helper is ended and reaped";
        EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
        FreeSourceManagerLibrary(m_library);
        m_library = nullptr;
    }
}

// Acquire opens the source Select Source chose, by its name, without a listing; without one it
// opens the one chosen last while that is there, else the first listed.
TEST_F(SourceManagerTest, ASourceOpensByItsNameWithoutAListing) {
    CUnansweringSaneHost host;
    ASSERT_FALSE(host.Address().empty());
    // The listing's delay grows with the build's time scale, so that an open without a listing
    // still comes well before it.
    const qint64 kListingMs = ScaledTestTime(2000);
    UseSlowSaneListing(host, static_cast<int>(kListingMs / 1000), true);
    struct Case {
        const char* named;
        const char* chosenLast;
        const char* opened;
        bool listed;
    };
    const Case cases[] = {
        {"test:1", "", "test:1", false},
        {"", "test:1", "test:1", false},
        {"", "", "test:0", true},
        {"", "test:9", "test:0", true}, // chosen once, gone since
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.named) + "/" + c.chosenLast);
        SetLastChosenScanSource(c.chosenLast);
        OpenManager();
        m_source = {};
        std::strcpy(m_source.ProductName, c.named);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source), TWRC_SUCCESS);
        if (c.listed)
            EXPECT_GE(clock.elapsed(), kListingMs - 200);
        else
            EXPECT_LT(clock.elapsed(), kListingMs - 500);
        EXPECT_STREQ(m_source.ProductName, c.opened);
        EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
        EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
        FreeSourceManagerLibrary(m_library);
        m_library = nullptr;
    }
    SetLastChosenScanSource(nullptr);
}

// The progress of a page, noting its steps.
class CountingProgress : public CScanTransferProgress {
public:
    void Begin(int64_t) override { ++begun; }
    bool Step(int64_t) override {
        ++steps;
        return true;
    }
    void End() override {}
    int begun = 0;
    int steps = 0;
};

// A page from a slow device comes while the user-interface thread runs its events and its
// progress moves.
TEST_F(SourceManagerTest, APageFromASlowDeviceComesWhileTheInterfaceKeepsRunning) {
    // Small reads that take 50 ms each: a page of a second or more.
    UseSaneTestBackend(
        SanePatternSettings({"resolution 200.0", "read-limit true", "read-limit-size 1024",
                             "read-delay true", "read-delay-duration 50000"}));
    OpenManager();
    CountingProgress progress;
    SetScanTransferProgress(&progress);
    std::strcpy(m_source.ProductName, "test:0");
    ASSERT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source), TWRC_SUCCESS);
    TW_USERINTERFACE ui = {0, 1, m_parent};
    ASSERT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_UINT16 answer = 0;
    ASSERT_EQ(SourceEvent(2, &answer), TWRC_DSEVENT);
    ASSERT_EQ(answer, MSG_XFERREADY);
    TW_HANDLE dib = nullptr;
    QElapsedTimer clock;
    clock.start();
    const qint64 stall = LongestStall([&] {
        EXPECT_EQ(Call(&m_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    });
    SetScanTransferProgress(nullptr);
    EXPECT_GE(clock.elapsed(), 1000) << "the page was not slow";
    EXPECT_LT(stall, 300) << "the user-interface thread stood still";
    EXPECT_EQ(progress.begun, 1);
    EXPECT_GE(progress.steps, 5) << "the progress stood still";
    ASSERT_NE(dib, nullptr);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    EXPECT_EQ(header->biWidth, 314) << "40 mm at 200 dpi";
    GlobalUnlock(dib);
    GlobalFree(dib);
    TW_PENDINGXFERS pending = {};
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &m_parent), TWRC_SUCCESS);
}

TEST_F(SourceManagerTest, AMissingLibraryIsNotLoaded) {
    // Nor is a library without the manager's functions.
    for (const char* name : {"libsane-not-installed.so.1", "libz.so.1"}) {
        SetSourceManagerLibraryName(name);
        EXPECT_EQ(LoadSourceManagerLibrary(), nullptr) << name;
    }
    SetSourceManagerLibraryName(nullptr);
}

} // namespace source_manager_test
} // namespace
