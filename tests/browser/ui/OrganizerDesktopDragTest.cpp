// Categories dragged out of the organizer tree with xdotool as the user's mouse, on a real X
// server: the tree's own drag start, the toolkit's drag loop and the drop, within the tree and
// onto the windows of a second process.
#include "browser/ui/OrganizerPane.h"

#include "browser/Catalog.h"
#include "browser/ui/FileListCtrl.h"
#include "core/AppServices.h"
#include "platform/win32/WinOleMime.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/browser/ui/TreeItemSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/support/XServerSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace organizer_desktop_drag_test {

namespace fs = std::filesystem;

std::string OrganizerMimeType() {
    return std::string(MIME_REGISTERED_FORMAT_PREFIX) + ORGANIZER_FORMAT_NAME + "\"";
}

// An owner window with the organizer pane above a file list, as the main frame holds them.
struct OrganizerWindow {
    HWND owner = nullptr;
    CFileListCtrl list;
    std::unique_ptr<COrganizerPane> pane;

    bool Create(sqlite3* catalog, int x, int y) {
        WNDCLASS windowClass = {};
        windowClass.lpfnWndProc = ReflectingOwnerProc;
        windowClass.lpszClassName = "OrvxTestOrganizerDragOwner";
        WNDCLASS existing;
        if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
            RegisterClass(&windowClass);
        owner = CreateWindowEx(0, windowClass.lpszClassName, "organizer", WS_POPUP | WS_VISIBLE, x,
                               y, 300, 460, nullptr, nullptr, nullptr, nullptr);
        if (owner == nullptr ||
            !list.CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 260, 300, 200, owner,
                           reinterpret_cast<HMENU>(1023)) ||
            !list.InitList())
            return false;
        SetAppCatalog(catalog);
        pane = std::make_unique<COrganizerPane>(list.m_hWnd);
        if (!pane->Create("Organizer", CWnd::FromHandle(owner), RECT{0, 0, 300, 260}, TRUE, 1006,
                          WS_CHILD | WS_VISIBLE))
            return false;
        pane->SetWindowPos(nullptr, 0, 0, 300, 260, SWP_NOZORDER);
        QWidget* top = WidgetFromWindow(owner);
        return top != nullptr &&
               WaitFor([top] { return top->windowHandle() && top->windowHandle()->isExposed(); });
    }
    void Destroy() {
        if (pane != nullptr && pane->m_hWnd != nullptr)
            pane->DestroyWindow();
        pane.reset();
        if (list.m_hWnd != nullptr)
            list.DestroyWindow();
        if (owner != nullptr)
            DestroyWindow(owner);
        owner = nullptr;
        SetAppCatalog(nullptr);
    }
    COrganizerTreeCtrl& Tree() { return pane->Tree(); }
    HTREEITEM Child(HTREEITEM parent, const std::string& text) {
        return ChildByText(Tree(), parent, text);
    }
    std::vector<std::string> Texts(HTREEITEM parent) { return ChildTexts(Tree(), parent); }
    // The screen point on an item's text.
    POINT PointOf(HTREEITEM item) { return ItemScreenPoint(Tree(), item, 8); }
};

// The other program's window that takes any category drag and tells what the drag carried.
class DropRecorder : public QWidget {
public:
    explicit DropRecorder(int reportFd) : m_reportFd(reportFd) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasFormat(QString::fromStdString(OrganizerMimeType())))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        QByteArray bytes = event->mimeData()->data(QString::fromStdString(OrganizerMimeType()));
        std::string line = "data " + bytes.toHex().toStdString() + "\n";
        if (::write(m_reportFd, line.data(), line.size()) < 0)
            std::perror("report");
        event->acceptProposedAction();
    }

private:
    int m_reportFd;
};

// Tells what of a drag reached the second process's organizer tree.
class TreeDropWatch : public QObject {
public:
    TreeDropWatch(QWidget* tree, int reportFd) : m_tree(tree), m_reportFd(reportFd) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object != m_tree)
            return false;
        std::string line;
        if (event->type() == QEvent::DragEnter)
            line = static_cast<QDropEvent*>(event)->mimeData()->hasFormat(
                       QString::fromStdString(OrganizerMimeType()))
                       ? "tree-enter category\n"
                       : "tree-enter other\n";
        else if (event->type() == QEvent::DragLeave)
            line = "tree-leave\n";
        else if (event->type() == QEvent::Drop)
            line = "tree-drop\n";
        if (!line.empty() && ::write(m_reportFd, line.data(), line.size()) < 0)
            std::perror("report");
        return false;
    }

private:
    QWidget* m_tree;
    int m_reportFd;
};

class OrganizerDesktopDragTest : public FrameworkTest {
protected:
    void SetUp() override {
        ASSERT_EQ(QCoreApplication::instance(), nullptr)
            << "the test needs a process of its own for its X application";
        ASSERT_FALSE(StartProcessXServer().empty()) << "Xvfb did not start";
        SetAppStringSource(TestStringSource);
        m_catalogPath = UniqueTestPath(".dbf");
        ASSERT_EQ(OpenCatalog(&m_catalog, m_catalogPath.c_str()), 0u);
        SetAppStringSource(nullptr);
        // The catalogue's default categories are not the test's.
        ASSERT_EQ(sqlite3_exec(m_catalog, "DELETE FROM qzCategory", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The application comes in Start, once the test has made its rows and, where it wants
        // one, the second process.
    }
    void TearDown() override {
        if (m_started) {
            m_window.Destroy();
            FrameworkTest::TearDown();
        }
        StopPeer();
        CloseCatalog(m_catalog);
    }

    int64_t Category(int64_t parent, const char* name) {
        int64_t row = -1;
        EXPECT_EQ(InsertCategoryRow(&row, m_catalog, parent, 7, name), 0u);
        return row;
    }
    // Each category's name with its parent's ("-" at the top level), sorted, as the sqlite3 tool
    // reads them from a plain copy of the catalogue.
    std::string Categories() {
        std::string output;
        EXPECT_EQ(RunSqliteTool(PlainCopy(m_catalogPath),
                                "SELECT c.name || '<' || IFNULL(p.name, '-') FROM qzCategory c "
                                "LEFT JOIN qzCategory p ON c.pid = p.ROWID ORDER BY 1",
                                output),
                  0)
            << output;
        return output;
    }
    // The application on the X server and the organizer in its window.
    void Start() {
        FrameworkTest::SetUp();
        m_started = true;
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(m_window.Create(m_catalog, 0, 0));
        ASSERT_NE(m_window.Tree().GetConnection(), nullptr);
    }

    // A second process with a plain window that records category drops and an organizer of its
    // own over the same catalogue, beside the test's windows. Made while this process has no
    // application and no threads, so the fork copies nothing running.
    void StartPeer() {
        size_t threads = 0;
        for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
            ++threads;
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer's own background thread, which it stops around a fork.
        constexpr size_t kOwnThreads = 2;
#else
        constexpr size_t kOwnThreads = 1;
#endif
        ASSERT_EQ(threads, kOwnThreads) << "a process with threads cannot fork its own application";
        int report[2], control[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(control, O_CLOEXEC), 0);
        std::fflush(nullptr);
        m_peer = ::fork();
        ASSERT_GE(m_peer, 0);
        if (m_peer == 0) {
            ::close(report[0]);
            ::close(control[1]);
            ::_exit(RunPeer(report[1], control[0]));
        }
        ::close(report[1]);
        ::close(control[0]);
        m_report = report[0];
        m_control = control[1];
        ::fcntl(m_report, F_SETFL, O_NONBLOCK);
    }
    // Ends the peer; its exit status, -1 when it had to be killed.
    int StopPeer() {
        if (m_peer <= 0)
            return -1;
        pid_t peer = m_peer;
        m_peer = -1;
        ::close(m_control); // the peer ends when its control pipe closes
        int status = 0;
        pid_t ended = 0;
        for (int64_t waited = 0;
             waited < ScaledTestTime(5000) && (ended = ::waitpid(peer, &status, WNOHANG)) == 0;
             waited += 50)
            ::usleep(50000);
        if (ended == 0) {
            ::kill(peer, SIGKILL);
            ::waitpid(peer, &status, 0);
        }
        ::close(m_report);
        return ended == peer && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The peer's next report line, waiting up to ten seconds while this process runs its
    // events; empty when none came.
    std::string PeerLine() {
        std::string line;
        WaitFor([&] {
            size_t end = m_reported.find('\n');
            if (end == std::string::npos) {
                char buffer[256];
                ssize_t got = ::read(m_report, buffer, sizeof buffer);
                if (got > 0)
                    m_reported.append(buffer, static_cast<size_t>(got));
                end = m_reported.find('\n');
            }
            if (end == std::string::npos)
                return false;
            line = m_reported.substr(0, end);
            m_reported.erase(0, end + 1);
            return true;
        });
        return line;
    }

    // The peer's side: its own application, the windows, and the report of where they are.
    int RunPeer(int reportFd, int controlFd) {
        EnsureFrameworkTestApp();
        sqlite3* catalog = nullptr;
        SetAppStringSource(TestStringSource);
        if (OpenCatalog(&catalog, m_catalogPath.c_str()) != 0)
            return 2;
        SetAppStringSource(nullptr);
        DropRecorder recorder(reportFd);
        recorder.setGeometry(330, 0, 300, 100);
        recorder.show();
        OrganizerWindow window;
        if (!window.Create(catalog, 330, 120))
            return 3;
        TreeDropWatch watch(WidgetFromWindow(window.Tree().m_hWnd), reportFd);
        qApp->installEventFilter(&watch);
        if (!WaitFor(
                [&] { return recorder.windowHandle() && recorder.windowHandle()->isExposed(); }))
            return 4;
        HTREEITEM target = window.Child(window.Tree().GetCategoriesRoot(), "B");
        if (target == nullptr)
            return 5;
        POINT at = window.PointOf(target);
        QPoint plain = recorder.mapToGlobal(recorder.rect().center());
        std::ostringstream ready;
        ready << "ready " << window.Tree().GetTreeId() << " " << plain.x() << " " << plain.y()
              << " " << at.x << " " << at.y << "\n";
        std::string line = ready.str();
        if (::write(reportFd, line.data(), line.size()) < 0)
            return 6;
        QSocketNotifier control(controlFd, QSocketNotifier::Read);
        QObject::connect(&control, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        qApp->removeEventFilter(&watch);
        window.Destroy();
        CloseCatalog(catalog);
        return 0;
    }

    // Presses the button on one point, drags to another and lets go there, Ctrl held over the
    // target when asked; returns once xdotool has done it all.
    void DragWithMouse(POINT from, POINT to, bool control) {
        auto text = [](LONG value) { return std::to_string(value); };
        // Each pause long enough for the build under test to take the step before it: a drag
        // begun after the button came up waits for ever.
        auto pause = [](int64_t milliseconds) {
            return std::to_string(static_cast<double>(ScaledTestTime(milliseconds)) / 1000.0);
        };
        std::vector<std::string> steps = {
            tool::kXdotool, "mousemove", "--sync", text(from.x), text(from.y), "sleep", pause(200),
            "mousedown", "1", "sleep", pause(300),
            // past the distance that starts a drag
            "mousemove", text(from.x + 20), text(from.y), "sleep", pause(500), "mousemove",
            text(to.x + 12), text(to.y), "sleep", pause(400)};
        auto add = [&steps](std::initializer_list<std::string> more) {
            steps.insert(steps.end(), more);
        };
        if (control)
            add({"keydown", "ctrl", "sleep", pause(300)});
        add({"mousemove", text(to.x), text(to.y), "sleep", pause(600), "mouseup", "1"});
        if (control)
            add({"sleep", pause(200), "keyup", "ctrl"});
        ToolProcess mouse;
        ASSERT_TRUE(mouse.Start(steps));
        EXPECT_TRUE(WaitFor([&] { return !mouse.Running(); }, 20000));
        EXPECT_EQ(mouse.Status(), 0) << mouse.Describe();
        WaitFor([] { return false; }, 200); // the last events in
    }

    std::string m_catalogPath;
    sqlite3* m_catalog = nullptr;
    bool m_started = false;
    OrganizerWindow m_window;
    pid_t m_peer = -1;
    int m_report = -1;
    int m_control = -1;
    std::string m_reported;
};

TEST_F(OrganizerDesktopDragTest, ACategoryDraggedOntoAnotherMovesUnderItOrCopiesWithCtrl) {
    int64_t a = Category(-1, "A");
    Category(a, "A1");
    Category(-1, "B");
    Category(-1, "C");
    Start();
    OrganizerWindow& window = m_window;
    COrganizerTreeCtrl& tree = window.Tree();
    HTREEITEM root = tree.GetCategoriesRoot();
    ASSERT_EQ(window.Texts(root), (std::vector<std::string>{"A", "B", "C"}));

    // A dropped onto its own parent stays where it is.
    DragWithMouse(window.PointOf(window.Child(root, "A")), window.PointOf(root), false);
    EXPECT_EQ(Categories(), "A1<A\nA<-\nB<-\nC<-\n");
    EXPECT_EQ(window.Texts(root), (std::vector<std::string>{"A", "B", "C"}));

    // A dropped onto B moves there with its child, in the rows and in the tree.
    DragWithMouse(window.PointOf(window.Child(root, "A")), window.PointOf(window.Child(root, "B")),
                  false);
    EXPECT_EQ(Categories(), "A1<A\nA<B\nB<-\nC<-\n");
    EXPECT_EQ(window.Texts(root), (std::vector<std::string>{"B", "C"}));
    HTREEITEM itemB = window.Child(root, "B");
    ASSERT_NE(itemB, nullptr);
    tree.Expand(itemB, TVE_EXPAND);
    EXPECT_EQ(window.Texts(itemB), std::vector<std::string>{"A"});
    EXPECT_EQ(tree.GetDropHighlightItem(), nullptr);

    // B dropped onto C with Ctrl is copied there with its subtree; B stays.
    tree.Expand(itemB, TVE_COLLAPSE);
    DragWithMouse(window.PointOf(itemB), window.PointOf(window.Child(root, "C")), true);
    EXPECT_EQ(Categories(), "A1<A\nA1<A\nA<B\nA<B\nB<-\nB<C\nC<-\n");
    EXPECT_EQ(window.Texts(root), (std::vector<std::string>{"B", "C"}));
    HTREEITEM itemC = window.Child(root, "C");
    ASSERT_NE(itemC, nullptr);
    tree.Expand(itemC, TVE_EXPAND);
    EXPECT_EQ(window.Texts(itemC), std::vector<std::string>{"B"});
}

TEST_F(OrganizerDesktopDragTest, AnotherProcessGetsTheDragsBlockButItsOrganizerRefusesIt) {
    int64_t a = Category(-1, "A");
    Category(a, "A1");
    Category(-1, "B");
    StartPeer();
    Start();
    std::istringstream ready(PeerLine());
    std::string word;
    uint32_t peerTreeId = 0;
    POINT plain = {}, peerB = {};
    ready >> word >> peerTreeId >> plain.x >> plain.y >> peerB.x >> peerB.y;
    ASSERT_EQ(word, "ready") << "the second process did not show its windows";
    COrganizerTreeCtrl& tree = m_window.Tree();
    // Tree ids count per process: only the drag that runs in a tree's own process makes a block
    // count there.
    EXPECT_EQ(peerTreeId, tree.GetTreeId());
    HTREEITEM root = tree.GetCategoriesRoot();
    const std::string before = Categories();

    // Onto the other organizer's B, which shows the same catalogue: the drag reaches its tree,
    // which answers no effect, as the block names no drag of that tree, so the button's release
    // is a leave, not a drop.
    DragWithMouse(m_window.PointOf(m_window.Child(root, "A")), peerB, false);
    EXPECT_EQ(PeerLine(), "tree-enter category");
    EXPECT_EQ(PeerLine(), "tree-leave");
    EXPECT_EQ(Categories(), before);
    EXPECT_EQ(m_window.Texts(root), (std::vector<std::string>{"A", "B"}));

    // Onto a plain window: it gets the 8-byte block of this tree and this, the second, drag.
    DragWithMouse(m_window.PointOf(m_window.Child(root, "A")), plain, false);
    OrganizerDragBlock block = {tree.GetTreeId(), 2};
    QByteArray expected(reinterpret_cast<const char*>(&block), sizeof block);
    EXPECT_EQ(PeerLine(), "data " + expected.toHex().toStdString());
    EXPECT_EQ(Categories(), before);
    EXPECT_EQ(m_window.Texts(root), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(StopPeer(), 0) << "the second process did not end cleanly";
}

} // namespace organizer_desktop_drag_test
} // namespace
