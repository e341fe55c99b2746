// The scroll bars of the program's scrolling windows over a content of a million pixels, more
// than a scroll message's 16-bit position holds: the thumb dragged to the end of each bar shows
// the end of the content, and stays there when it is let go.
#include "browser/ItemEnumerator.h"
#include "browser/ui/FileListCtrl.h"
#include "browser/ui/ThumbnailWnd.h"
#include "core/FileByteStream.h"
#include "platform/framework/StdControls.h"
#include "platform/win32/WinGlobalMemory.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/viewers/ui/DocumentViewHarness.h"
#include "ui/controls/PanelStackWnd.h"
#include "viewers/ui/HexViewWnd.h"
#include "viewers/ui/TextViewWnd.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {
namespace long_scroll_test {

namespace fs = std::filesystem;

// Drags the vertical scroll bar of five kinds of window to its end and checks, by what each window
// says it shows, that the last of the content is in view both while the thumb is held and after.
// For each window a maker method of the fixture builds about a million pixels of content and
// returns a Scroller, whose shown() the single test calls before, during and after the drag. The
// closures hold raw pointers to windows that the fixture owns until TearDown, so a Scroller must
// not be used beyond its test.
constexpr int kContentPixels = 1000000;

// done() is asked before the first pump and once more after the time is up, so a condition already
// met costs no wait and one met by the last pump still counts.
bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ScaledTestTime(milliseconds))
        PumpFor(10);
    return done();
}

// Searches all descendants, however deeply the bar is nested, and passes over hidden ones. Of
// several visible vertical bars the last found is taken; with none the answer is null, which the
// caller has to check.
QScrollBar* VerticalBar(HWND window) {
    QScrollBar* found = nullptr;
    for (QScrollBar* bar : WidgetFromWindow(window)->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical && bar->isVisible())
            found = bar;
    return found;
}

// A scrolling window of the test's making over its content; it goes with the test's host.
struct Scroller {
    HWND window = nullptr;
    // The first and the last of the content shown now (lines, rows or cells), and how many
    // there are.
    std::function<std::pair<int64_t, int64_t>()> shown;
    // In the same unit as shown(), so the last of the content is count - 1. For the panel stack
    // that unit is pixels.
    int64_t count = 0;
};

class LongScrollTest : public DocumentViewTest {
protected:
    void TearDown() override {
        // The windows are destroyed while their C++ objects still exist, and before the base class
        // tears down. One whose handle is already null is passed over.
        for (auto& window : m_windows)
            if (window->m_hWnd != nullptr)
                window->DestroyWindow();
        m_windows.clear();
        g_listFlags = LISTFLAG_HIDE_HIDDEN;
        DocumentViewTest::TearDown();
    }

public:
    // The windows of the table, each over a million pixels of content.
    template <class Window> Window* Keep(std::unique_ptr<Window> window) {
        // Taken before the move empties the unique_ptr. It stays valid as m_windows grows, since
        // only the owning pointers move and not the windows.
        Window* kept = window.get();
        m_windows.push_back(std::move(window));
        return kept;
    }

    Scroller TextView() {
        auto* view = Keep(std::make_unique<CTextViewWnd>());
        EXPECT_TRUE(view->Create(&host, 1));
        view->SetFont(mono);
        view->MoveWindow(0, 0, 400, 300);
        // The division rounds down, so one more line carries the content past the million: with
        // lines of 16 pixels, 62500 + 1 lines make 1000016 pixels.
        const int64_t lines = kContentPixels / lineHeight + 1;
        std::string text;
        for (int64_t line = 0; line < lines; ++line)
            text += "line " + std::to_string(line) + "\n";
        // The extra byte is for the closing NUL, which the length given to SetText leaves out.
        GlobalMemoryGuard block(GlobalAlloc(GMEM_MOVEABLE, text.size() + 1));
        std::memcpy(GlobalLock(block.Get()), text.c_str(), text.size() + 1);
        GlobalUnlock(block.Get());
        EXPECT_EQ(view->SetText(std::move(block), static_cast<int64_t>(text.size())), 1);
        EXPECT_TRUE(WaitFor([&] { return view->LineCount() >= lines; }, 20000));
        RECT client;
        view->GetClientRect(&client);
        const int64_t page = client.bottom / lineHeight;
        return {view->m_hWnd,
                [view, page] {
                    return std::make_pair(view->FirstVisibleLine(),
                                          view->FirstVisibleLine() + page - 1);
                },
                view->LineCount()};
    }

    Scroller HexView() {
        auto* view = Keep(std::make_unique<CHexViewWnd>());
        EXPECT_TRUE(view->Create(&host, 1));
        view->SetFont(mono);
        view->MoveWindow(0, 0, 90 * characterWidth, 300);
        const int64_t rows = kContentPixels / lineHeight + 1;
        const std::string path = UniqueTestPath(".bin");
        // The temporary stream closes at the end of this statement, so the whole file is written
        // before it is opened for reading.
        std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(rows * 16), 'x');
        m_stream = std::make_unique<CFileByteStream>();
        EXPECT_TRUE(m_stream->Open(path.c_str(), GENERIC_READ));
        // The view gets a plain pointer. The stream is a member of the fixture, so it outlives the
        // view, which TearDown frees.
        EXPECT_EQ(view->SetStream(m_stream.get()), 0u);
        return {view->m_hWnd,
                [view] {
                    return std::make_pair(view->FirstVisibleRow(),
                                          view->FirstVisibleRow() + view->RowsPerPage() - 1);
                },
                rows};
    }

    Scroller Thumbnails() {
        auto* view = Keep(std::make_unique<CThumbnailWnd>());
        EXPECT_TRUE(view->Create(&host, 1001));
        view->SetWindowPos(nullptr, 0, 0, 100, 300, SWP_NOZORDER); // one column
        // With one column each cell takes a row of its own, so its height plus the gap is what it
        // adds to the content.
        const int64_t cells = kContentPixels / (view->CellSize().cy + CThumbnailWnd::kGap) + 1;
        const fs::path folder = UniqueTestPath("-cells");
        fs::create_directories(folder);
        for (int64_t i = 0; i < cells; ++i) {
            char name[32];
            // Zero padding makes the order by name the same as the order by number.
            std::snprintf(name, sizeof name, "c%05d", static_cast<int>(i));
            std::ofstream(folder / name);
        }
        CItemEnumerator* source = new CFolderItemEnumerator(folder.c_str(), 1, 0);
        source->AddRef();
        EXPECT_TRUE(view->SetSources(&source, 1));
        EXPECT_TRUE(WaitFor([&] { return view->GetEntryCount() == cells; }, 20000));
        PumpFor(200); // the last sort and layout after the folder's end
        return {view->m_hWnd,
                [view] {
                    RECT client;
                    view->GetClientRect(&client);
                    int64_t first = -1, last = -1;
                    for (int index = 0; index < view->GetEntryCount(); ++index) {
                        const RECT cell = view->CellRect(index);
                        // A cell only partly in view counts as shown. If none is, both ends stay
                        // -1 and the test's checks fail.
                        if (cell.bottom > 0 && cell.top < client.bottom) {
                            first = first < 0 ? index : first;
                            last = index;
                        }
                    }
                    return std::make_pair(first, last);
                },
                cells};
    }

    Scroller ListRows() {
        auto* list = Keep(std::make_unique<CListCtrl>());
        EXPECT_TRUE(list->CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0,
                                   400, 300, host.m_hWnd, reinterpret_cast<HMENU>(1)));
        list->InsertColumn(0, "Name", LVCFMT_LEFT, 200);
        LVITEM probe = {};
        probe.mask = LVIF_TEXT;
        probe.pszText = const_cast<LPSTR>("row");
        list->InsertItem(&probe);
        auto* view = qobject_cast<QAbstractItemView*>(WidgetFromWindow(list->m_hWnd));
        // The height can only be measured on a row that exists, hence the one inserted first; the
        // filling loop below therefore starts at row 1.
        const int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
        const int64_t rows = kContentPixels / std::max(rowHeight, 1) + 1;
        // Keeps the list from redrawing for each of the many thousand inserts.
        list->SendMessage(WM_SETREDRAW, FALSE);
        for (int64_t row = 1; row < rows; ++row) {
            probe.iItem = static_cast<int>(row);
            list->InsertItem(&probe);
        }
        list->SendMessage(WM_SETREDRAW, TRUE);
        PumpFor(50);
        return {list->m_hWnd,
                [list] {
                    RECT client;
                    list->GetClientRect(&client);
                    auto rowAt = [list](int y) {
                        LVHITTESTINFO hit = {};
                        hit.pt = POINT{20, y};
                        return int64_t{list->HitTest(&hit)};
                    };
                    int64_t first = -1, last = -1;
                    // Tries each pixel downwards until a row answers, which steps over the column
                    // header; the last row is sought the same way from the bottom up.
                    for (int y = 0; y < client.bottom && first < 0; ++y)
                        first = rowAt(y);
                    for (int y = client.bottom - 1; y >= 0 && last < 0; --y)
                        last = rowAt(y);
                    return std::make_pair(first, last);
                },
                rows};
    }

    // Sections without captions or margins, so a body's top is its first pixel's place.
    Scroller PanelStack() {
        auto* stack = Keep(std::make_unique<CPanelStackWnd>());
        EXPECT_TRUE(
            stack->Create(&host, WS_CHILD | WS_VISIBLE | WS_VSCROLL, RECT{0, 0, 300, 300}, 1));
        constexpr int kSections = 20;
        CWnd* first = nullptr;
        for (int i = 0; i < kSections; ++i) {
            auto* body = Keep(std::make_unique<CWnd>());
            // Twenty bodies of 50000 pixels make up the million.
            EXPECT_TRUE(body->CreateEx(0, "#32770", "", WS_CHILD | WS_VISIBLE, 0, 0, 120,
                                       kContentPixels / kSections, host.m_hWnd, nullptr));
            EXPECT_EQ(stack->AddSection(body, -1, nullptr, 0, 0, i == kSections - 1), i);
            first = first != nullptr ? first : body;
        }
        return {stack->m_hWnd,
                [stack, first] {
                    RECT body, client;
                    first->GetWindowRect(&body);
                    stack->ScreenToClient(&body);
                    stack->GetClientRect(&client);
                    // Scrolling moves the first body up, so its negated top is the first pixel
                    // shown. Scrolled by 700 in a client area 300 high, top is -700 and the pixels
                    // shown are 700 to 999.
                    return std::make_pair(int64_t{-body.top},
                                          int64_t{client.bottom - body.top - 1});
                },
                stack->GetContentHeight()};
    }

private:
    std::vector<std::unique_ptr<CWnd>> m_windows;
    std::unique_ptr<CFileByteStream> m_stream;
};

TEST_F(LongScrollTest, TheThumbDraggedToTheEndOfAMillionPixelsShowsTheEnd) {
    struct Case {
        const char* window;
        // The makers have to be public: a TEST_F body belongs to a derived class, which may not
        // form a pointer to a protected member through the base's name.
        Scroller (LongScrollTest::*make)();
    };
    const Case kCases[] = {
        {"text view", &LongScrollTest::TextView},     {"hex view", &LongScrollTest::HexView},
        {"thumbnails", &LongScrollTest::Thumbnails},  {"list rows", &LongScrollTest::ListRows},
        {"panel stack", &LongScrollTest::PanelStack},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.window);
        const Scroller scroller = (this->*c.make)();
        ASSERT_NE(scroller.window, nullptr);
        QScrollBar* bar = VerticalBar(scroller.window);
        ASSERT_NE(bar, nullptr);
        // Makes sure the window starts at the top, so that the end showing later is the drag's
        // doing.
        ASSERT_EQ(scroller.shown().first, 0);
        bar->setSliderDown(true);
        // With the slider down this acts as a drag. A pixel position of 1000000 cut to 16 bits
        // would be 16960, far from the end.
        bar->setSliderPosition(bar->maximum());
        PumpFor(10);
        EXPECT_EQ(scroller.shown().second, scroller.count - 1) << "while the thumb is held";
        bar->setSliderDown(false);
        PumpFor(10);
        EXPECT_EQ(scroller.shown().second, scroller.count - 1) << "once the thumb is let go";
        EXPECT_EQ(bar->value(), bar->maximum()) << "the thumb went back";
        // The windows live on under the same host until TearDown, so this one is hidden before the
        // next is made in its place.
        ShowWindow(scroller.window, SW_HIDE);
    }
}

} // namespace long_scroll_test
} // namespace
