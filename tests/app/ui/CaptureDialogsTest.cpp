// The capture options and system icon dialogs, answered through the modal hook.
#include "app/ui/CaptureOptionsDlg.h"
#include "app/ui/IconListDlg.h"
#include "browser/ui/ShellHelpers.h"
#include "platform/framework/ImageList.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
namespace capture_dialogs_test {

using CaptureOptionsTest = FrameworkTest;

// Two of the values come back in the first test: 250 is the delay and 50 the scroll interval. The
// sound and the colour format both start at 1, so a later 0 can only come from the dialog.
CaptureSettings Settings() {
    return CaptureSettings{1, 1, 250, 1, 1, 1, 50, 1};
}

TEST_F(CaptureOptionsTest, RefusesAnEmptyPrefixAndIntervalsOutOfRangeThenTakesTheValues) {
    CCaptureOptionsDlg dialog;
    dialog.m_settings = Settings();
    std::strcpy(dialog.m_prefix, "shot");
    std::strcpy(dialog.m_folder, "/tmp/shots");
    // The script is queued before DoModal, which runs the lambda while the dialog is open; the
    // checks after DoModal then see what OK wrote back.
    Script().ExpectDialog(IDD_CAPTURE_OPTIONS, [](ModalRun& run) {
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_CAPTURE_PREFIX)), "shot");
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_CAPTURE_FOLDER)), "/tmp/shots");
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_CAPTURE_INTERVAL)), "50");
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_CAPTURE_COLOR_FORMAT, CB_GETCURSEL, 0, 0), 1);
        struct Refusal {
            const char* prefix;
            const char* interval;
        } refusals[] = {{"", "100"}, {"shot", "5"}, {"shot", "2000"}};
        // Each row breaks one field and keeps the other good: an empty prefix with 100, then
        // "shot" with 5 and with 2000. A refusal is thus down to that one field.
        for (const Refusal& r : refusals) {
            SetWindowText(GetDlgItem(run.handle, IDC_CAPTURE_PREFIX), r.prefix);
            SetWindowText(GetDlgItem(run.handle, IDC_CAPTURE_INTERVAL), r.interval);
            // Queued before the click, because the warning opens and is answered while the click
            // is still being handled.
            Script().ExpectMessageBox(IDOK);
            ClickButton(run.handle, IDOK);
            EXPECT_TRUE(IsWindow(run.handle)) << "the dialog stays open for " << r.interval;
        }
        // The front entry belongs to the first row, the empty prefix; the texts for the two bad
        // intervals are not compared.
        EXPECT_EQ(Script().messageBoxTexts.front(), "Please enter a file name prefix.");
        EXPECT_EQ(Script().messageBoxTypes.front() & MB_ICONMASK, MB_ICONWARNING);
        // The prefix still reads "shot" from the last refused row, so a valid interval is all that
        // OK still needs.
        SetWindowText(GetDlgItem(run.handle, IDC_CAPTURE_INTERVAL), "10");
        CheckDlgButton(run.handle, IDC_CAPTURE_SOUND, BST_UNCHECKED);
        SendDlgItemMessage(run.handle, IDC_CAPTURE_COLOR_FORMAT, CB_SETCURSEL, 0, 0);
        ClickButton(run.handle, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_settings.scrollInterval, 10);
    EXPECT_EQ(dialog.m_settings.shutterSound, 0);
    EXPECT_EQ(dialog.m_settings.colorTextFormat, 0);
    EXPECT_EQ(dialog.m_settings.delay, 250) << "the delay is not the dialog's";
    EXPECT_STREQ(dialog.m_prefix, "shot");
}

TEST(CapturePrefix, AnUnusablePrefixBecomesSnap) {
    struct Case {
        const char* prefix;
        const char* result;
    } cases[] = {{"", "snap"},    {".", "snap"},        {"..", "snap"},  {"a/b", "snap"},
                 {"x:y", "snap"}, {"..shot", "..shot"}, {"pic.", "pic."}};
    // Only a prefix that is exactly "." or ".." is replaced: "..shot" and "pic." keep their dots.
    // A slash or a colon anywhere in the name turns all of it into "snap".
    for (const Case& c : cases) {
        // The prefix is rewritten in place, so the literal is copied to a writable buffer with
        // room for "snap" even when the input is empty.
        char prefix[MAX_PATH];
        std::strcpy(prefix, c.prefix);
        SanitizeCapturePrefix(prefix, sizeof prefix);
        EXPECT_STREQ(prefix, c.result) << c.prefix;
    }
}

using IconListTest = FrameworkTest;

TEST_F(IconListTest, ShowsTheSystemIconsNumberedFromOneAndSavesOnlyASelectedOne) {
    ASSERT_NE(GetSystemImageList(FALSE), nullptr);
    const int count = ImageListImageCount(GetSystemImageList(FALSE));
    // The script reads row count - 1, which would be -1 for an empty list.
    ASSERT_GT(count, 0);
    CIconListDlg dialog;
    Script().ExpectDialog(IDD_ICON_LIST, [count](ModalRun& run) {
        HWND list = GetDlgItem(run.handle, IDC_ICON_LIST_ICONS);
        EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), count);
        CListCtrl* view = static_cast<CListCtrl*>(CWnd::FromHandle(list));
        EXPECT_EQ(view->GetItemText(0, 0), "1");
        // Rows count from zero and labels from one, so with 40 icons row 39 reads "40".
        EXPECT_EQ(view->GetItemText(count - 1, 0), std::to_string(count));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, IDC_ICON_LIST_SAVE_PICTURE)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, IDC_ICON_LIST_SAVE_ICON)));
        view->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, IDC_ICON_LIST_SAVE_PICTURE)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, IDC_ICON_LIST_SAVE_ICON)));
        // The small icons fill the list anew, with nothing selected.
        SendDlgItemMessage(run.handle, IDC_ICON_LIST_SIZE, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the notification is sent by hand,
        // as a user's choice would cause it.
        SendMessage(run.handle, WM_COMMAND, MAKEWPARAM(IDC_ICON_LIST_SIZE, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(run.handle, IDC_ICON_LIST_SIZE)));
        // The small icons go into the list's LVSIL_NORMAL slot, replacing the large ones there.
        EXPECT_EQ(
            reinterpret_cast<HIMAGELIST>(SendMessage(list, LVM_GETIMAGELIST, LVSIL_NORMAL, 0)),
            GetSystemImageList(TRUE));
        // Row 0 was selected before the refill, so a disabled button here shows that the selection
        // went with the old items.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, IDC_ICON_LIST_SAVE_ICON)));
        ClickButton(run.handle, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

} // namespace capture_dialogs_test
} // namespace
