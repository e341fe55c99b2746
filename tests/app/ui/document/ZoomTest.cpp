// The zoom box of the tool bar and the zoom dialog: typed and chosen percentages, the box
// following the view's zoom unless the user is typing in it, the dialog's range, and zoom texts
// that keep their '.' under a German locale.
#include "app/ui/ZoomComboBoxButton.h"
#include "resources/ResourceIds.h"
#include "tests/app/ui/document/DocumentTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace {
namespace zoom_test {

class ZoomTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // The view is in front only in edit mode.
        ASSERT_EQ(Frame()->SetBrowseMode(FALSE), FRAME_MODE_EDIT);
        ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 400, 300), FALSE, nullptr), 1);
        m_combo = Frame()->ToolBar().GetComboBox(ID_VIEW_ZOOM);
        ASSERT_NE(m_combo, nullptr);
    }
    // Types the text into the box and confirms it with the zoom command, as Enter does.
    void Type(const std::string& text) {
        SetFocus(m_combo);
        SetWindowText(m_combo, text.c_str());
        Command(ID_VIEW_ZOOM);
    }
    // Idle time: the tool bar's states and the box's text are brought up to date.
    void Idle() { m_app->OnIdle(0); }
    std::string BoxText() { return WindowText(m_combo); }
    // Chooses an entry of the list, as a click on it does.
    void Choose(int index) {
        SetFocus(m_combo);
        SendMessage(m_combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessage(Frame()->ToolBar().m_hWnd, WM_COMMAND, MAKEWPARAM(ID_VIEW_ZOOM, CBN_SELENDOK),
                    reinterpret_cast<LPARAM>(m_combo));
    }
    HWND m_combo = nullptr;
};

TEST_F(ZoomTest, TypedPercentages) {
    struct Case {
        const char* text;
        float zoom; // -1: the zoom stays
    };
    const Case cases[] = {
        {"150", 1.5f},    {"150 %", 1.5f}, {" 150%", 1.5f},  {"\t75\t", 0.75f},
        {"12.5", 0.125f}, {"150x", -1},    {"letters", -1},  {"", -1},
        {"-50", -1},      {"0", 0.01f},    {"99999", 16.0f},
    };
    for (const Case& c : cases) {
        View()->SetZoom(2.0f);
        Type(c.text);
        EXPECT_NEAR(View()->GetZoom(), c.zoom < 0 ? 2.0f : c.zoom, 1e-6) << "\"" << c.text << "\"";
        EXPECT_EQ(GetFocus(), View()->m_hWnd) << "the focus goes back to the view";
    }
    // Enter in the box's edit confirms the text.
    auto* box = qobject_cast<QComboBox*>(WidgetFromWindow(m_combo));
    ASSERT_NE(box, nullptr);
    SetFocus(m_combo);
    SetWindowText(m_combo, "300");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box->lineEdit(), &enter);
    EXPECT_EQ(View()->GetZoom(), 3.0f);
}

TEST_F(ZoomTest, AListEntryAppliesAtOnceAndTheBoxFollowsTheZoom) {
    Choose(8);
    EXPECT_EQ(View()->GetZoom(), 0.0625f);
    Choose(0);
    EXPECT_EQ(View()->GetZoom(), 16.0f);
    SetFocus(View()->m_hWnd);

    // After a wheel zoom the box shows the new zoom with two decimals.
    View()->SetZoom(1.0f / 3.0f);
    Idle();
    EXPECT_EQ(BoxText(), "33.33%");
    // Further idle passes at the same zoom leave the box's edit alone: every write repaints it.
    auto* box = qobject_cast<QComboBox*>(WidgetFromWindow(m_combo));
    ASSERT_TRUE(box != nullptr && box->lineEdit() != nullptr);
    int writes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(box->lineEdit(), &QLineEdit::textChanged, [&] { ++writes; });
    Idle();
    Idle();
    QObject::disconnect(counting);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(BoxText(), "33.33%");
    View()->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    Idle();
    EXPECT_EQ(BoxText(), "66.67%");
    // A list entry's text selects the entry.
    View()->SetZoom(0.5f);
    Idle();
    EXPECT_EQ(BoxText(), "50.00%");
    EXPECT_EQ(SendMessage(m_combo, CB_GETCURSEL, 0, 0), 5);

    // While the user types in it, the box is left alone.
    SetFocus(m_combo);
    SetWindowText(m_combo, "27");
    View()->SetZoom(4.0f);
    Idle();
    EXPECT_EQ(BoxText(), "27");
    SetFocus(View()->m_hWnd);
    Idle();
    EXPECT_EQ(BoxText(), "400.00%");
}

TEST_F(ZoomTest, TheDialogAsksForOneTo1600Percent) {
    SetFocus(View()->m_hWnd);
    View()->SetZoom(0.5f);
    std::string shown;
    Script().ExpectDialog(IDD_ZOOM, [&](ModalRun& run) {
        HWND edit = GetDlgItem(run.handle, IDC_ZOOM_PERCENT);
        shown = WindowText(edit);
        for (const char* refused : {"0.5", "2000"}) {
            SetWindowText(edit, refused);
            ClickButton(run.handle, IDOK);
        }
        SetWindowText(edit, "250");
        ClickButton(run.handle, IDOK);
    });
    Script().ExpectMessageBox(IDOK);
    Script().ExpectMessageBox(IDOK);
    Command(ID_VIEW_ZOOM);
    EXPECT_EQ(shown, "50.00");
    EXPECT_EQ(View()->GetZoom(), 2.5f);
    ASSERT_EQ(Script().messageBoxTexts.size(), 2u);

    // Cancel changes nothing.
    Script().ExpectDialog(IDD_ZOOM, [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    Command(ID_VIEW_ZOOM);
    EXPECT_EQ(View()->GetZoom(), 2.5f);
}

TEST_F(ZoomTest, ZoomTextsKeepTheirPointUnderAGermanLocale) {
    // The build compiles the locale from the system's definitions beside the test programs.
    const std::string locales =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "test-locales").string();
    ASSERT_TRUE(std::filesystem::exists(locales + "/de_DE.UTF-8/LC_NUMERIC"))
        << "the build made no German locale in " << locales;
    ::setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    Choose(7);
    EXPECT_EQ(View()->GetZoom(), 0.125f) << "the list's \"12.50%\"";
    View()->SetZoom(1.0f);
    Type("12.5");
    EXPECT_EQ(View()->GetZoom(), 0.125f);
    View()->SetZoom(1.0f / 3.0f);
    Idle();
    EXPECT_EQ(BoxText(), "33.33%");
    EXPECT_EQ(FormatZoomText(2.5f), "250.00%");

    std::setlocale(LC_ALL, "C.UTF-8");
    ::unsetenv("LOCPATH");
}

} // namespace zoom_test
} // namespace
