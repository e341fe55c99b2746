// The clipboard and drag and drop on a real X server (Xvfb): xclip as the other program on the
// desktop's clipboard, xdotool as the user's mouse in a drag.
#include "browser/DropObjects.h"
#include "browser/ui/FolderDropTarget.h"
#include "platform/framework/ClipboardBridge.h"
#include "platform/framework/OleDragDrop.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace desktop_transfer_test {

// xclip started beside the test's event loop, which must answer its requests.
struct Xclip {
    ToolProcess process;

    void Start(const std::vector<std::string>& arguments, const std::string& input = {}) {
        std::string inputFile;
        if (!input.empty()) {
            inputFile = UniqueTestPath("-xclip-input");
            ASSERT_TRUE(WriteWholeFile(inputFile, input));
        }
        std::vector<std::string> argv = {tool::kXclip, "-selection", "clipboard"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_TRUE(process.Start(argv, inputFile));
    }
    // Its output once it ends.
    std::string Output() {
        EXPECT_TRUE(WaitFor([this] { return !process.Running(); })) << "xclip did not end";
        return process.Out();
    }
};

// The URI list another program reads from the clipboard once it offers one.
std::string OfferedUriList() {
    std::string read;
    EXPECT_TRUE(WaitFor([&] {
        Xclip uriList;
        uriList.Start({"-o", "-t", "text/uri-list"});
        read = uriList.Output();
        return !read.empty();
    })) << "no list reached another program";
    return read;
}

// The paths of a data object's CF_HDROP, one per line.
std::string DroppedPaths(IDataObject* data) {
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (data->GetData(&format, &medium) != S_OK)
        return "no CF_HDROP";
    std::string lines;
    auto* block = static_cast<const DROPFILES*>(GlobalLock(medium.hGlobal));
    BOOL allocated = FALSE;
    char* list = block != nullptr ? GetDropFilesList(block, GlobalSize(medium.hGlobal), &allocated)
                                  : nullptr;
    for (const char* path = list; path != nullptr && *path != '\0'; path += std::strlen(path) + 1)
        lines += std::string(path) + "\n";
    if (allocated)
        std::free(list);
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return lines;
}

DWORD PreferredEffect(IDataObject* data) {
    FORMATETC format = {static_cast<CLIPFORMAT>(RegisterClipboardFormat("Preferred DropEffect")),
                        nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (data->GetData(&format, &medium) != S_OK)
        return DROPEFFECT_NONE;
    DWORD effect = DROPEFFECT_NONE;
    const void* bytes = GlobalLock(medium.hGlobal);
    if (bytes != nullptr && GlobalSize(medium.hGlobal) >= sizeof effect)
        std::memcpy(&effect, bytes, sizeof effect);
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return effect;
}

class ClipboardBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr)
            << "the test needs a process of its own for its X application";
        std::string display = m_server.Start();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", display.c_str(), 1);
        static int argc = 3;
        static char name[] = "clipboard-test", option[] = "-platform", platform[] = "xcb";
        static char* argv[] = {name, option, platform, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        m_bridge = std::make_unique<CQtClipboardBridge>();
        SetClipboardBridge(m_bridge.get());
    }
    void TearDown() override {
        (void)OleSetClipboard(nullptr); // emptied for the next test, whatever held it
        SetClipboardBridge(nullptr);
        m_bridge.reset();
        m_app.reset(); // before the server goes
    }
    // What another program offers, once the application has seen the change.
    IDataObject* FetchAfterChange(unsigned changesBefore) {
        EXPECT_TRUE(WaitFor([&] { return m_bridge->Changes() > changesBefore; }))
            << "the application never saw xclip take the clipboard";
        IDataObject* data = nullptr;
        EXPECT_EQ(OleGetClipboard(&data), S_OK);
        return data;
    }

    XServer m_server;
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<CQtClipboardBridge> m_bridge;
};

TEST_F(ClipboardBridgeTest, OtherProgramsReadTheFilesThatWereCopiedOrCut) {
    // A cut of the program's own, as the file list puts it on the clipboard.
    const char paths[] = "/photos/a b/100%.jpg\0/photos/c.jpg\0";
    auto* data = new CFileDataObject;
    ASSERT_EQ(SetDataHGlobal(data, CF_HDROP, CreateDropFilesBlock(paths, sizeof paths)), S_OK);
    HGLOBAL effect = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
    ASSERT_NE(effect, nullptr);
    *static_cast<DWORD*>(GlobalLock(effect)) = DROPEFFECT_MOVE;
    GlobalUnlock(effect);
    ASSERT_EQ(
        SetDataHGlobal(
            data, static_cast<CLIPFORMAT>(RegisterClipboardFormat("Preferred DropEffect")), effect),
        S_OK);
    ASSERT_EQ(OleSetClipboard(data), S_OK);
    data->Release();
    EXPECT_TRUE(m_bridge->OwnsClipboard());

    // The forms are made off the interface thread: the desktop's clipboard holds them once made.
    EXPECT_EQ(OfferedUriList(), "file:///photos/a%20b/100%25.jpg\r\nfile:///photos/c.jpg\r\n");
    Xclip gnome;
    gnome.Start({"-o", "-t", "x-special/gnome-copied-files"});
    EXPECT_EQ(gnome.Output(), "cut\nfile:///photos/a%20b/100%25.jpg\nfile:///photos/c.jpg");
    Xclip kde;
    kde.Start({"-o", "-t", "application/x-kde-cutselection"});
    EXPECT_EQ(kde.Output(), "1");

    // Our own data comes back from the program's own clipboard, not through the desktop's.
    IDataObject* back = nullptr;
    ASSERT_EQ(OleGetClipboard(&back), S_OK);
    EXPECT_EQ(DroppedPaths(back), "/photos/a b/100%.jpg\n/photos/c.jpg\n");
    EXPECT_EQ(PreferredEffect(back), DROPEFFECT_MOVE);
    back->Release();
}

TEST_F(ClipboardBridgeTest, AnotherProgramsCutIsReadOncePerChange) {
    // xclip offering GNOME's list of a cut, as a file manager leaves it: a move.
    unsigned before = m_bridge->Changes();
    Xclip owner;
    owner.Start({"-quiet", "-i", "-t", "x-special/gnome-copied-files"},
                "cut\nfile:///photos/moved.jpg\nfile://elsewhere/etc/passwd\n");
    IDataObject* data = FetchAfterChange(before);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(m_bridge->OwnsClipboard());
    EXPECT_EQ(DroppedPaths(data), "/photos/moved.jpg\n") << "another host's entry is dropped";
    EXPECT_EQ(PreferredEffect(data), DROPEFFECT_MOVE);
    data->Release();

    // An owner that stops answering does not hold the window up: what it offered was kept. Asking
    // the stopped owner would wait for the toolkit's clipboard timeout of five seconds.
    ::kill(owner.process.Pid(), SIGSTOP);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(OleGetClipboard(&data), S_OK);
    EXPECT_LT(timer.elapsed(), ScaledTestTime(2500));
    EXPECT_EQ(DroppedPaths(data), "/photos/moved.jpg\n");
    data->Release();
    ::kill(owner.process.Pid(), SIGCONT);

    // A new owner's list replaces it: a plain URI list is a copy.
    before = m_bridge->Changes();
    Xclip next;
    next.Start({"-quiet", "-i", "-t", "text/uri-list"}, "file:///photos/copied.jpg\r\n");
    data = FetchAfterChange(before);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(DroppedPaths(data), "/photos/copied.jpg\n");
    EXPECT_EQ(PreferredEffect(data), DROPEFFECT_NONE)
        << "without a mark the paste copies, as it does for any list without one";
    data->Release();
}

ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// A file data object holding a list of that many paths under /photos, as the file list puts
// it on the clipboard for a copy; the paths themselves, NUL after each.
IDataObject* NewFileList(int count, const char* folder, std::string* paths) {
    paths->clear();
    for (int i = 0; i < count; ++i)
        paths->append("/photos/" + std::string(folder) + "/picture " + std::to_string(i) + ".jpg")
            .push_back('\0');
    const std::string list = *paths + '\0';
    auto* data = new CFileDataObject;
    EXPECT_EQ(SetDataHGlobal(data, CF_HDROP, CreateDropFilesBlock(list.data(), list.size())), S_OK);
    return data;
}

// A file list copied: the program's own paste has the data object straight away, before the
// desktop's forms of it are made (off the interface thread), and another program then reads the
// whole list.
TEST_F(ClipboardBridgeTest, AFileListIsThereForTheProgramAtOnceAndForOthersOnceMade) {
    std::string paths;
    IDataObject* data = NewFileList(20000, "many", &paths);
    ASSERT_EQ(OleSetClipboard(data), S_OK);
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    EXPECT_FALSE(offered != nullptr && offered->hasFormat("text/uri-list"))
        << "the list was made on the interface thread, in the call";
    IDataObject* back = nullptr;
    ASSERT_EQ(OleGetClipboard(&back), S_OK);
    EXPECT_EQ(back, data);
    EXPECT_EQ(OleIsCurrentClipboard(data), S_OK);
    back->Release();
    data->Release();

    const std::string read = OfferedUriList();
    EXPECT_TRUE(read == BuildUriList((paths + '\0').c_str()))
        << "read " << read.size() << " bytes: " << read.substr(0, 200);
}

// A second copy while the first's forms are still being made stops that making: the second
// copy's call does not wait for the first's list, and only the second's list is offered.
TEST_F(ClipboardBridgeTest, ASecondCopyStopsTheMakingOfTheFirst) {
    std::string firstPaths, secondPaths;
    IDataObject* first = NewFileList(300000, "first", &firstPaths);
    IDataObject* second = NewFileList(2, "second", &secondPaths);
    // What the first's forms cost made whole, for the bound.
    QElapsedTimer timer;
    timer.start();
    MimeData whole;
    ASSERT_EQ(ExportDataObjectAsMime(first, &whole), S_OK);
    const qint64 wholeMs = timer.elapsed();
    whole.clear();

    ASSERT_EQ(OleSetClipboard(first), S_OK);
    // The first's list being written out: the making holds the object's list, a reference of its
    // own besides the task's, the clipboard's and this test's.
    ASSERT_TRUE(WaitFor([&] { return References(first) >= 4; }))
        << "the first's list was never being made";
    timer.restart();
    ASSERT_EQ(OleSetClipboard(second), S_OK);
    const qint64 secondMs = timer.elapsed();
    EXPECT_LT(secondMs, std::max<qint64>(wholeMs / 3, 1))
        << "the second copy waited for the first's list (" << wholeMs << " ms made whole)";
    first->Release();
    second->Release();
    EXPECT_EQ(OfferedUriList(), BuildUriList((secondPaths + '\0').c_str()));
}

// A format asked for in the turn of the event loop that brought another program's taking of the
// clipboard, before the list of what it offers has been read (a menu opened by a key pressed
// right after: its items' states), is read then, not answered with the empty list.
TEST_F(ClipboardBridgeTest, AFormatAskedForRightAfterAChangeIsReadThen) {
    // Asked from an event that runs before the bridge's own reading of the list, as the key's
    // would when both came in one read of the connection.
    class Asker : public QObject {
    public:
        int answered = -1;
        bool event(QEvent* event) override {
            if (event->type() != QEvent::User)
                return QObject::event(event);
            answered = IsClipboardFormatAvailable(CF_DIB) ? 1 : 0;
            return true;
        }
    } asker;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, &asker,
                     [&](QClipboard::Mode mode) {
                         if (mode == QClipboard::Clipboard && asker.answered < 0)
                             QCoreApplication::postEvent(&asker, new QEvent(QEvent::User),
                                                         Qt::HighEventPriority);
                     });
    const unsigned before = m_bridge->Changes();
    Xclip owner;
    owner.Start({"-quiet", "-i", "-t", "image/bmp"}, "BM picture bytes");
    ASSERT_TRUE(WaitFor([&] { return asker.answered >= 0; }))
        << "the application never saw xclip take the clipboard";
    EXPECT_GT(m_bridge->Changes(), before);
    EXPECT_EQ(asker.answered, 1) << "a picture offered right before counted as none";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
}

// The file list's drag out, with the framework's application on the X server and xdotool's
// mouse: the selection is dragged onto another window's folder drop target and moved there.
class DesktopDragTest : public FrameworkTest {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr)
            << "the test needs a process of its own for its X application";
        ASSERT_FALSE(StartProcessXServer().empty()) << "Xvfb did not start";
        FrameworkTest::SetUp();
        EnsureFrameworkTestApp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
};

LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(DesktopDragTest, TheSelectionIsDraggedOntoAnotherWindowsFolder) {
    std::string source = MakeTestFolder();
    std::string target = MakeTestFolder();
    MakeFile(source + "/dragged.jpg", "dragged");
    MakeFile(source + "/stays.jpg", "stays");
    ListHarness harness;
    CFolderController* controller = harness.Attach(source);
    ASSERT_TRUE(harness.List(controller));
    harness.SetState(harness.RowOf("dragged.jpg"), LVIS_SELECTED, LVIS_SELECTED);

    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.lpszClassName = "OrvxTestDropWindow";
    RegisterClass(&windowClass);
    HWND dropWindow = CreateWindowEx(0, windowClass.lpszClassName, "drop", WS_POPUP | WS_VISIBLE,
                                     450, 10, 150, 150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dropWindow, nullptr);
    CFolderDropTarget* folder =
        CFolderDropTarget::Create(target.c_str(), nullptr, nullptr, nullptr, FALSE);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(RegisterDragDrop(dropWindow, folder), S_OK);
    folder->Release();
    WaitFor([] { return false; }, 300); // the windows mapped

    // The button goes down outside both windows, the drag starts, and the mouse carries it
    // over the drop window, where the button comes up; it is held until the drag has surely
    // begun, however slow the build under test (a drag begun after it came up waits for ever).
    auto seconds = [](int64_t milliseconds) {
        return std::to_string(static_cast<double>(ScaledTestTime(milliseconds)) / 1000.0);
    };
    ToolProcess mouse;
    ASSERT_TRUE(mouse.Start({tool::kXdotool,
                             "mousemove",
                             "--sync",
                             "300",
                             "400",
                             "mousedown",
                             "1",
                             "sleep",
                             seconds(1000),
                             "mousemove",
                             "500",
                             "60",
                             "sleep",
                             seconds(300),
                             "mousemove",
                             "510",
                             "70",
                             "sleep",
                             seconds(500),
                             "mouseup",
                             "1"}));
    WaitFor([] { return QGuiApplication::mouseButtons() != Qt::NoButton; }, 800);
    EXPECT_TRUE(controller->BeginDrag());
    EXPECT_TRUE(WaitFor([&] { return !mouse.Running(); }));
    EXPECT_EQ(mouse.Status(), 0) << mouse.Describe();
    EXPECT_EQ(FileText(target + "/dragged.jpg"), "dragged");
    EXPECT_FALSE(Exists(source + "/dragged.jpg")) << "a plain drag to another folder moves";
    EXPECT_EQ(FileText(source + "/stays.jpg"), "stays");
    RevokeDragDrop(dropWindow);
    DestroyWindow(dropWindow);
}

} // namespace desktop_transfer_test
} // namespace
