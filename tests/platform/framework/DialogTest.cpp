// Dialogs from templates: layout in dialog units, data exchange, modal runs and the hook.
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QWidget>

namespace {
namespace dialog_test {

// Drives dialogs built from resource templates and checks the values, positions and return codes
// they leave behind. Since DoModal does not return until its run ends, a test first queues a
// callback or an answer with Script(), then starts the run; the callback executes inside that
// DoModal call and plays the user through the run's handle, ending with the button or key that
// closes the dialog. The layout test instead creates a modeless dialog and destroys it itself, and
// the timeout test swaps the script for its own hook, which is shared state it must put back.
class DialogTest : public FrameworkTest {};

TEST_F(DialogTest, ControlsSitWhereTheTemplateDialogUnitsPutThem) {
    const ResDialogTemplate* dialogTemplate =
        FindDialogResource(AfxGetResourceHandle(), IDD_TIFF_OPTIONS);
    ASSERT_NE(dialogTemplate, nullptr);
    CDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(dialogTemplate));
    dialog.ShowWindow(SW_SHOW);

    // 6 x 13 base units: x pixels = units x 6 / 4, y pixels = units x 13 / 8, rounded.
    RECT client;
    dialog.GetClientRect(&client);
    EXPECT_EQ(client.right, MulDiv(dialogTemplate->cx, 6, 4));
    EXPECT_EQ(client.bottom, MulDiv(dialogTemplate->cy, 13, 8));
    for (uint16_t i = 0; i < dialogTemplate->itemCount; ++i) {
        const ResDialogItem& item = dialogTemplate->items[i];
        // Static labels commonly share this one id, so a lookup by id could not tell them apart.
        if (item.id == IDC_STATIC)
            continue;
        CWnd* control = dialog.GetDlgItem(item.id);
        ASSERT_NE(control, nullptr) << item.id;
        CRect rect;
        control->GetWindowRect(&rect);
        // GetWindowRect answers in screen coordinates, while the template places its items
        // relative to the dialog's client area.
        dialog.ScreenToClient(&rect);
        EXPECT_EQ(rect.left, MulDiv(item.x, 6, 4)) << item.id;
        EXPECT_EQ(rect.top, MulDiv(item.y, 13, 8)) << item.id;
        // The right edge is converted from the sum, not from a separately rounded width: with x =
        // 5 and cx = 5 the edge is 10 x 6 / 4 = 15, whereas rounding 7.5 up twice and adding would
        // give 16.
        EXPECT_EQ(rect.right, MulDiv(item.x + item.cx, 6, 4)) << item.id;
        EXPECT_EQ(rect.bottom, MulDiv(item.y + item.cy, 13, 8)) << item.id;
    }

    // The rendered dialog has the client size and the dialog face outside its controls.
    QImage image = WidgetFromWindow(dialog)->grab().toImage();
    EXPECT_EQ(image.width(), client.right);
    EXPECT_EQ(image.height(), client.bottom);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // This pixel near the top right corner stands for the bare background, so the template must
    // keep controls away from it.
    QRgb corner = image.pixel(client.right - 2, 2);
    EXPECT_EQ(qRed(corner), GetRValue(face));
    EXPECT_EQ(qGreen(corner), GetGValue(face));
    EXPECT_EQ(qBlue(corner), GetBValue(face));
    // Something (the group box's frame, the buttons' text) was drawn inside.
    int differing = 0;
    // Each comparison adds 0 or 1; a dialog that painted only its background would leave the count
    // at 0.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            differing += image.pixel(x, y) != corner;
    EXPECT_GT(differing, 200);
    dialog.DestroyWindow();
}

// One DoDataExchange serves both directions: it fills the controls from the members when the
// dialog starts and the members from the controls on OK. The radio value is a zero-based index
// into the group that begins at IDC_TIFF_NONE, so the initial 3 checks IDC_TIFF_LZW.
class CExchangeDialog : public CDialog {
public:
    CExchangeDialog() : CDialog(IDD_TIFF_OPTIONS) {}
    int metadata = 1;
    int compression = 3;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Check(dx, IDC_SAVE_METADATA, metadata);
        DDX_Radio(dx, IDC_TIFF_NONE, compression);
    }
};

TEST_F(DialogTest, ModalRunExchangesDataAndEndsWithTheButtonPressed) {
    struct Case {
        const char* name;
        int pressed;
        int radio;
        INT_PTR result;
        int metadata;
        int compression;
    };
    // Both rows change the controls, but only OK copies them back: the checkbox goes from 1 to 0
    // and the radio index from 3 to 5. Cancel leaves 1 and 3 although IDC_TIFF_GROUP4 was clicked.
    const Case cases[] = {
        {"OK stores the controls", IDOK, IDC_TIFF_DEFLATE, IDOK, 0, 5},
        {"Cancel keeps the members", IDCANCEL, IDC_TIFF_GROUP4, IDCANCEL, 1, 3},
    };
    for (const Case& c : cases) {
        CExchangeDialog dialog;
        Script().ExpectDialog(IDD_TIFF_OPTIONS, [&](ModalRun& run) {
            // The members were written into the controls before the dialog showed.
            EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_SAVE_METADATA), 1u) << c.name;
            EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_TIFF_LZW), 1u) << c.name;
            ClickButton(run.handle, IDC_SAVE_METADATA);
            ClickButton(run.handle, c.radio);
            EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_TIFF_LZW), 0u)
                << "auto radio buttons clear their group";
            // This comes last because it ends the run; the checks above need the controls to exist
            // still.
            ClickButton(run.handle, c.pressed);
        });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
        EXPECT_EQ(dialog.metadata, c.metadata) << c.name;
        EXPECT_EQ(dialog.compression, c.compression) << c.name;
        EXPECT_EQ(dialog.m_hWnd, nullptr) << "the modal dialog's window is gone";
    }
}

TEST_F(DialogTest, EnterAndEscapeAreTheDialogKeys) {
    for (UINT key : {VK_RETURN, static_cast<UINT>(VK_ESCAPE)}) {
        CDialog dialog(IDD_TGA_OPTIONS);
        // The key goes to the dialog's own window, so no particular control has to have the focus.
        Script().ExpectDialog(
            IDD_TGA_OPTIONS, [key](ModalRun& run) { SendMessage(run.handle, WM_KEYDOWN, key, 1); });
        EXPECT_EQ(dialog.DoModal(), key == VK_RETURN ? IDOK : IDCANCEL);
    }
}

// The edit that has the focus as its dialog opens shows its text selected, so that what the user
// types replaces the value rather than joining it.
TEST_F(DialogTest, TheFirstEditShowsItsTextSelectedSoThatTypingReplacesIt) {
    class CAngleDialog : public CDialog {
    public:
        CAngleDialog() : CDialog(IDD_ROTATE) {}
        std::string typed;

    protected:
        BOOL OnInitDialog() override {
            CDialog::OnInitDialog();
            // The text is set after the base class has initialised the dialog, and returning TRUE
            // leaves the choice of the initial focus to the framework.
            SetDlgItemText(IDC_ROTATE_ANGLE, "90");
            return TRUE;
        }
        void OnOK() override {
            // The edit is read before the base OnOK ends the dialog, since its text can't be
            // fetched from the window once DoModal has returned.
            typed = WindowText(::GetDlgItem(m_hWnd, IDC_ROTATE_ANGLE));
            CDialog::OnOK();
        }
    } dialog;
    Script().ExpectDialog(IDD_ROTATE, [](ModalRun& run) {
        // A focus widget exists only once the window is active, so this pumps events in steps of
        // 10, giving up after 300 rounds.
        for (int waited = 0; GetActiveWindow() != run.handle && waited < 3000; waited += 10)
            PumpFor(10);
        ASSERT_NE(QApplication::focusWidget(), nullptr) << "the dialog has no focus";
        // The "4" replaces the selected "90" and the "5" follows it, giving "45"; without the
        // selection the old digits would remain in the result.
        for (const char digit : std::string("45")) {
            const QString text(QChar::fromLatin1(digit));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (digit - '0'), Qt::NoModifier, text);
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + (digit - '0'), Qt::NoModifier, text);
            QApplication::sendEvent(QApplication::focusWidget(), &release);
        }
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.typed, "45");
}

TEST_F(DialogTest, AMissingTemplateOrControlFailsTheRun) {
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);

    // A dialog that binds a control its template lacks ends at once with -1.
    class CBindsMissing : public CDialog {
    public:
        CBindsMissing() : CDialog(IDD_TGA_OPTIONS) {}
        CButton button;

    protected:
        // No control 4243 exists in the template, so the first exchange fails and the run ends
        // before any scripted answer is needed.
        void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 4243, button); }
    } bindsMissing;
    EXPECT_EQ(bindsMissing.DoModal(), -1);
}

// Returning false from Answer declines an ordinary dialog, which leaves the run open until the
// timeout reports it through Unanswered.
class CountingHook : public CModalHook {
public:
    bool Answer(ModalRun& run) override {
        ++answered;
        return run.kind != MODAL_DIALOG;
    }
    void Unanswered(const ModalRun& run) override {
        ++unanswered;
        lastKind = run.kind;
    }
    int answered = 0;
    int unanswered = 0;
    ModalKind lastKind = MODAL_DIALOG;
};

TEST_F(DialogTest, AnUnansweredRunIsEndedAfterTheWaitingTime) {
    CountingHook hook;
    AfxSetModalHook(&hook);
    AfxSetModalTimeout(150);
    CDialog dialog(IDD_BMP_OPTIONS);
    EXPECT_EQ(dialog.DoModal(), IDABORT);
    EXPECT_EQ(hook.answered, 1);
    EXPECT_EQ(hook.unanswered, 1);
    // The hook is a local object, so the script must be reinstalled before it goes out of scope.
    // The checks above are EXPECTs, which continue after a failure and so still reach this line.
    AfxSetModalHook(&Script());
}

TEST_F(DialogTest, MessageBoxesAreAnsweredByTheScript) {
    Script().ExpectMessageBox(IDNO);
    EXPECT_EQ(AfxMessageBox("Replace the file?", MB_YESNO | MB_ICONQUESTION), IDNO);
    // An ASSERT, because the lines below index the first element.
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(Script().messageBoxTexts[0], "Replace the file?");
    EXPECT_EQ(Script().messageBoxTypes[0], static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
}

TEST_F(DialogTest, ADialogRunsInsideAnotherDialogsScript) {
    CDialog outer(IDD_TGA_OPTIONS);
    HWND outerWindow = nullptr;
    // Both callbacks are queued before the outer run starts. The second executes while the first
    // is still waiting in inner.DoModal, and it sees outerWindow through the shared reference
    // capture.
    Script().ExpectDialog(IDD_TGA_OPTIONS, [&](ModalRun& run) {
        outerWindow = run.handle;
        // Passing the outer dialog as parent makes it the owner that is disabled for the length of
        // the inner run.
        CDialog inner(IDD_BMP_OPTIONS, run.window);
        EXPECT_EQ(inner.DoModal(), IDCANCEL);
        EXPECT_TRUE(IsWindowEnabled(run.handle)) << "the owner takes input again";
        ClickButton(run.handle, IDOK);
    });
    Script().ExpectDialog(IDD_BMP_OPTIONS, [&](ModalRun& run) {
        EXPECT_FALSE(IsWindowEnabled(outerWindow))
            << "the owner takes no input during the inner run";
        ClickButton(run.handle, IDCANCEL);
    });
    EXPECT_EQ(outer.DoModal(), IDOK);
}

} // namespace dialog_test
} // namespace
