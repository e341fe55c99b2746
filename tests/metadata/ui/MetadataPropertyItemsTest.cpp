// The date and option rows of the metadata grids, in a real grid: values only picked or chosen,
// never typed; dates kept in UTC and shown in local time; the none option and the item data.
#include "metadata/ui/MetadataPropertyItems.h"
#include "tests/support/ZoneGuard.h"

#include "metadata/MetaDateTime.h"
#include "metadata/ui/MetaDateTimeDlg.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinTime.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/PropertyGridInput.h"
#include "tests/support/WidgetAccess.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {
namespace metadata_property_items_test {

// Runs a date row, an option row and a plain text row in a real property grid through simulated
// clicks, keys and dialog answers. The fixture builds the windows and rows anew for each test, and
// the grid's parent records the rows reported as changed, so tests can tell a real change from a
// silent one. A click on a row's value opens its in-place editor; the date dialog and the option
// list are reached only from there. An answer to a modal dialog must be scripted before the click
// that opens it.
constexpr UINT ID_GRID = 1001;

// Stands as the grid's parent, because the grid sends its change notice there. The pointers are
// kept in order of arrival and are not owned.
class Owner : public CWnd {
public:
    std::vector<CMFCPropertyGridProperty*> changes;
    // Notes the row carried in lParam, then still passes the message on to CWnd, so recording
    // changes nothing in how it is handled.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == AFX_WM_PROPERTY_CHANGED)
            changes.push_back(reinterpret_cast<CMFCPropertyGridProperty*>(lParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Turns a time into whole seconds so that two times can be subtracted. FILETIME counts units of
// 100 ns, hence the division by 10,000,000, which drops any fraction.
int64_t Seconds(const SYSTEMTIME& time) {
    FILETIME file;
    EXPECT_TRUE(SystemTimeToFileTime(&time, &file));
    // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
    // undefined.
    return static_cast<int64_t>((uint64_t{file.dwHighDateTime} << 32 | file.dwLowDateTime) /
                                10000000u);
}

class MetadataPropertyItemsTest : public FrameworkTest {
protected:
    // Order matters: the owner window must exist before the grid is created in it, and the rows
    // are set up before they are added.
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(CreateOwnerWindow(owner, "Owner", 400, 300));
        ASSERT_TRUE(grid.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 360, 200), &owner, ID_GRID));
        date = new CMetaDateTimeProp("Date Created");
        urgency = new CIptcOptionProperty("Urgency");
        // The order of adding gives the indexes: "1 (most urgent)" is 0 and "(none)" is 8, the
        // index handed to SetNoneIndex below. An option added before "(none)" would shift it.
        for (const char* option :
             {"1 (most urgent)", "2", "3", "4", "5", "6", "7", "8 (least)", "(none)"})
            urgency->AddOption(option, FALSE);
        urgency->SetNoneIndex(8);
        // -1 means that no option is chosen yet; the choice test checks this starting value.
        urgency->SetData(static_cast<DWORD_PTR>(-1));
        urgency->AllowEdit(FALSE);
        text = new CMFCPropertyGridProperty("Headline", "plain");
        // Both FALSE arguments put off redrawing and layout while rows are added. The single
        // AdjustLayout afterwards places them, which the click positions depend on.
        for (CMFCPropertyGridProperty* property :
             {static_cast<CMFCPropertyGridProperty*>(date),
              static_cast<CMFCPropertyGridProperty*>(urgency), text})
            ASSERT_GE(grid.AddProperty(property, FALSE, FALSE), 0);
        grid.AdjustLayout();
    }
    void TearDown() override {
        grid.DestroyWindow();
        owner.DestroyWindow();
        FrameworkTest::TearDown();
    }
    void Click(CPoint at) { ClickGrid(grid, at); }
    CPoint ValuePoint(CMFCPropertyGridProperty* property) { return GridValuePoint(grid, property); }
    // Gives null when the row has no editor open, and also when the editor's widget is not a
    // QLineEdit.
    QLineEdit* Editor(CMFCPropertyGridProperty* property) {
        CWnd* editor = property->GetInPlaceWnd();
        return editor != nullptr ? qobject_cast<QLineEdit*>(WidgetFromWindow(editor->m_hWnd))
                                 : nullptr;
    }
    // Sends key presses straight to the row's editor, so the row must already be in editing. Takes
    // only the letters a to z: 'c' is 2 past 'a' and becomes Key_A + 2, which is Key_C.
    void Type(CMFCPropertyGridProperty* property, const char* letters) {
        for (const char* letter = letters; *letter != '\0'; ++letter) {
            const QString character = QString(QChar(*letter));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (*letter - 'a'), Qt::NoModifier,
                            character);
            QApplication::sendEvent(WidgetFromWindow(property->GetInPlaceWnd()->m_hWnd), &press);
        }
    }
    // Opens the date dialog through the row's button; the action answers it.
    void PickDate(ModalScript::Action action) {
        // After an earlier pick the row may still be in editing; the value is clicked only when it
        // is not, since the button belongs to the open row.
        if (!date->IsInPlaceEditing())
            Click(ValuePoint(date));
        ASSERT_TRUE(date->IsInPlaceEditing());
        // Scripted first, because the modal dialog runs inside the click below. Done() then shows
        // that the dialog really came up and was answered.
        Script().ExpectDialog(IDD_META_DATE_TIME, std::move(action));
        Click(date->GetButtonRect().CenterPoint());
        EXPECT_TRUE(Script().Done());
    }

    Owner owner;
    CMFCPropertyGridCtrl grid;
    CMetaDateTimeProp* date = nullptr;
    CIptcOptionProperty* urgency = nullptr;
    CMFCPropertyGridProperty* text = nullptr;
};

TEST_F(MetadataPropertyItemsTest, DateAndOptionRowsShowTheirValueInAnEditThatTakesNoTyping) {
    date->SetValue("2012-10-29 14:05:00");
    urgency->SetValue("5");
    for (CMFCPropertyGridProperty* property : {static_cast<CMFCPropertyGridProperty*>(date),
                                               static_cast<CMFCPropertyGridProperty*>(urgency)}) {
        Click(ValuePoint(property));
        ASSERT_TRUE(property->IsInPlaceEditing()) << property->GetName();
        EXPECT_NE(dynamic_cast<CReadOnlyInPlaceEdit*>(property->GetInPlaceWnd()), nullptr);
        EXPECT_EQ(property->GetInPlaceWnd()->GetDlgCtrlID(),
                  static_cast<int>(AFX_PROPLIST_ID_INPLACE));
        QLineEdit* editor = Editor(property);
        ASSERT_NE(editor, nullptr);
        const std::string before = property->GetValue().text;
        EXPECT_EQ(editor->text().toStdString(), before);
        EXPECT_TRUE(editor->isReadOnly());
        Type(property, "abc");
        EXPECT_EQ(editor->text().toStdString(), before);
        // The field keeps the window's colour that an editable field has, unlike the grey of
        // a read-only edit elsewhere.
        const QImage picture = editor->grab().toImage();
        // Looks at one point near the right edge, halfway down. The mask drops the alpha byte, so
        // that only the colours are compared.
        EXPECT_EQ(picture.pixelColor(picture.width() - 3, picture.height() / 2).rgb() & 0xFFFFFF,
                  QColor(GetRValue(GetSysColor(COLOR_WINDOW)), GetGValue(GetSysColor(COLOR_WINDOW)),
                         GetBValue(GetSysColor(COLOR_WINDOW)))
                          .rgb() &
                      0xFFFFFF)
            << property->GetName();
        // Ends the editing with the value accepted. As nothing was altered, the owner must hear
        // nothing, which is checked after both rows.
        EXPECT_TRUE(grid.EndEditItem(TRUE));
        EXPECT_EQ(property->GetValue().text, before);
    }
    EXPECT_TRUE(owner.changes.empty());
    // A plain read-only edit of the same grid asks as a static and is shaded.
    CEdit plain;
    ASSERT_TRUE(plain.Create("Edit", "read only", WS_CHILD | WS_VISIBLE | ES_READONLY,
                             CRect(0, 150, 100, 170), &grid, 77));
    QWidget* plainWidget = WidgetFromWindow(plain.m_hWnd);
    const QImage shaded = plainWidget->grab().toImage();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(shaded.pixelColor(shaded.width() - 3, shaded.height() / 2),
              QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
}

TEST_F(MetadataPropertyItemsTest, ADateRowPicksFromNowOrItsTimeKeepsUtcAndShowsLocalTime) {
    // In this notation the sign counts hours west of UTC, so -1 is one hour east: local time is
    // UTC plus one hour.
    ZoneGuard zone("XXX-1");
    ASSERT_FALSE(date->IsTimeValid());
    // Without a time the dialog starts at now.
    SYSTEMTIME offered = {};
    PickDate([&](ModalRun& run) {
        offered = static_cast<CMetaDateTimeDlg*>(run.window)->m_time;
        ClickButton(run.handle, IDCANCEL);
    });
    SYSTEMTIME now;
    GetSystemTime(&now);
    // Allows a few seconds between the dialog taking its time and the clock being read here.
    EXPECT_LE(std::llabs(Seconds(now) - Seconds(offered)), 5);
    EXPECT_FALSE(date->IsTimeValid());
    EXPECT_EQ(date->GetValue().text, "");
    EXPECT_TRUE(owner.changes.empty());

    // A time picked on the dialog: 23:30 UTC is half past midnight of the next day an hour east.
    PickDate([](ModalRun& run) {
        auto* dialog = static_cast<CMetaDateTimeDlg*>(run.window);
        // The two fields hold local time. Date and time have to be joined before the conversion,
        // because taking off the hour also moves the day from the 16th to the 15th.
        qobject_cast<QDateTimeEdit*>(WidgetFromWindow(GetDlgItem(run.handle, IDC_META_DATE)))
            ->setDate(QDate(2011, 3, 16));
        qobject_cast<QDateTimeEdit*>(WidgetFromWindow(GetDlgItem(run.handle, IDC_META_TIME)))
            ->setTime(QTime(0, 30, 0));
        (void)dialog;
        ClickButton(run.handle, IDOK);
    });
    ASSERT_TRUE(date->IsTimeValid());
    EXPECT_EQ(FormatMetaDateTime(date->GetTime()), "2011-03-15 23:30:00");
    EXPECT_EQ(date->GetValue().text, "2011-03-16 00:30:00");
    EXPECT_EQ(Editor(date)->text().toStdString(), "2011-03-16 00:30:00");
    // The cancelled pick before left the list empty, so this one entry comes from the OK.
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0], date);
    EXPECT_FALSE(date->IsButtonDown());

    // With a time the dialog starts there; OK without changes gives the same time back.
    PickDate([](ModalRun& run) {
        EXPECT_EQ(FormatMetaDateTime(static_cast<CMetaDateTimeDlg*>(run.window)->m_time),
                  "2011-03-15 23:30:00");
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(FormatMetaDateTime(date->GetTime()), "2011-03-15 23:30:00");
    EXPECT_EQ(date->GetValue().text, "2011-03-16 00:30:00");
    // Still one entry: an OK that gives back the same time is no change for the owner.
    EXPECT_EQ(owner.changes.size(), 1u);
}

TEST_F(MetadataPropertyItemsTest, ATextlessValueClearsTheStoredTime) {
    // The third field is the day of the week, left at 0; 29 is the day of the month.
    SYSTEMTIME utc = {2012, 10, 0, 29, 13, 5, 0, 0};
    struct Case {
        const char* what;
        PropertyValue value;
        bool keepsTime;
    };
    const Case cases[] = {
        {"a text", PropertyValue::Text("2012-10-29 14:05:00"), true},
        {"an empty text", PropertyValue::Text(""), false},
        {"a BOOL", PropertyValue::Bool(TRUE), false},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so that a time cleared by the case before cannot decide the next
        // result.
        date->SetTime(utc, TRUE);
        date->SetValue(c.value);
        EXPECT_EQ(date->IsTimeValid() != FALSE, c.keepsTime) << c.what;
    }
    // The text overload takes the same road.
    date->SetTime(utc, TRUE);
    date->SetValue("");
    EXPECT_FALSE(date->IsTimeValid());
}

TEST_F(MetadataPropertyItemsTest, AChoiceSetsTheTextAndItemDataAndTheNoneOptionShowsNothing) {
    EXPECT_EQ(static_cast<INT_PTR>(urgency->GetData()), -1);
    Click(ValuePoint(urgency));
    ASSERT_TRUE(urgency->IsInPlaceEditing());
    auto* combo = qobject_cast<QComboBox*>(WidgetFromWindow(urgency->GetComboWnd()->m_hWnd));
    ASSERT_NE(combo, nullptr);
    // Eight urgencies and the none option.
    ASSERT_EQ(combo->count(), 9);
    // Setting the index from code does not emit activated, which Qt keeps for the user's choice,
    // so the signal is sent by hand.
    auto choose = [&](int index) {
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    };
    struct Case {
        int index;
        const char* text;
        size_t changes;
    };
    // The last number is a running total over all cases, so their order matters. Index 8 leaves an
    // empty text while the item data still becomes 8, which differs from the -1 of no choice.
    const Case cases[] = {
        {4, "5", 1},
        {0, "1 (most urgent)", 2},
        {8, "", 3}, // the none option
        {8, "", 3}, // again: nothing new for the owner
    };
    for (const Case& c : cases) {
        choose(c.index);
        EXPECT_EQ(urgency->GetValue().text, c.text) << c.index;
        EXPECT_EQ(Editor(urgency)->text().toStdString(), c.text) << c.index;
        EXPECT_EQ(static_cast<INT_PTR>(urgency->GetData()), c.index) << c.index;
        EXPECT_EQ(owner.changes.size(), c.changes) << c.index;
    }
    // Nothing selected in the list: the text stays and the item data says none chosen.
    combo->setCurrentIndex(-1);
    // Called directly, as an empty selection is no pick of the user's that would signal it.
    urgency->OnSelectCombo();
    EXPECT_EQ(static_cast<INT_PTR>(urgency->GetData()), -1);
    EXPECT_EQ(urgency->GetValue().text, "");
}

} // namespace metadata_property_items_test
} // namespace
