// The date and time dialog: UTC in and out, local time on its pickers, each date with the zone
// rules of its own day.
#include "metadata/ui/MetaDateTimeDlg.h"
#include "tests/support/ZoneGuard.h"

#include "metadata/MetaDateTime.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QDateTimeEdit>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {
namespace meta_date_time_dlg_test {

// Central European time: one hour east of UTC in winter, two in summer.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    return SYSTEMTIME{year, month, 0, day, hour, minute, second, 0};
}

std::string Text(const SYSTEMTIME& time) {
    return FormatMetaDateTime(time);
}

// What the two pickers show, as one local time.
SYSTEMTIME Shown(HWND dialog) {
    SYSTEMTIME date = {};
    SYSTEMTIME time = {};
    SendDlgItemMessage(dialog, IDC_META_DATE, DTM_GETSYSTEMTIME, 0,
                       reinterpret_cast<LPARAM>(&date));
    SendDlgItemMessage(dialog, IDC_META_TIME, DTM_GETSYSTEMTIME, 0,
                       reinterpret_cast<LPARAM>(&time));
    return Time(date.wYear, date.wMonth, date.wDay, time.wHour, time.wMinute, time.wSecond);
}

QDateTimeEdit* Picker(HWND dialog, int id) {
    return qobject_cast<QDateTimeEdit*>(WidgetFromWindow(GetDlgItem(dialog, id)));
}

class MetaDateTimeDlgTest : public FrameworkTest {};

TEST_F(MetaDateTimeDlgTest, PickersShowLocalTimeWithTheDaysOwnRulesAndOkGivesUtcBack) {
    struct Case {
        const char* what;
        const char* zone;
        SYSTEMTIME utc;
        const char* shown;
    };
    const Case cases[] = {
        {"east of UTC, the next day", "XXX-1", Time(2011, 3, 15, 23, 30, 0), "2011-03-16 00:30:00"},
        {"west of UTC, the day before", "XXX+5", Time(2011, 3, 15, 2, 0, 0), "2011-03-14 21:00:00"},
        {"a summer date", kCentralEurope, Time(2012, 7, 1, 12, 0, 0), "2012-07-01 14:00:00"},
        {"a winter date", kCentralEurope, Time(2012, 1, 15, 12, 0, 0), "2012-01-15 13:00:00"},
        // The hour that the change back to winter time repeats, on its second pass.
        {"a repeated hour", kCentralEurope, Time(2012, 10, 28, 1, 30, 0), "2012-10-28 02:30:00"},
    };
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        CMetaDateTimeDlg dialog;
        dialog.m_time = c.utc;
        std::string shown;
        Script().ExpectDialog(IDD_META_DATE_TIME, [&](ModalRun& run) {
            shown = Text(Shown(run.handle));
            ClickButton(run.handle, IDOK);
        });
        ASSERT_EQ(dialog.DoModal(), IDOK) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(Text(dialog.m_time), Text(c.utc)) << c.what;
    }
}

TEST_F(MetaDateTimeDlgTest, ATimeChangedOnThePickersIsLocalAndCancelKeepsTheHeldTime) {
    ZoneGuard zone(kCentralEurope);
    CMetaDateTimeDlg dialog;
    dialog.m_time = Time(2012, 1, 15, 12, 0, 0);
    // The user moves a winter date into summer: the new date's two hours apply, not the
    // one hour of the date the dialog opened on.
    Script().ExpectDialog(IDD_META_DATE_TIME, [](ModalRun& run) {
        QDateTimeEdit* date = Picker(run.handle, IDC_META_DATE);
        QDateTimeEdit* time = Picker(run.handle, IDC_META_TIME);
        ASSERT_NE(date, nullptr);
        ASSERT_NE(time, nullptr);
        date->setDate(QDate(2012, 7, 20));
        time->setTime(QTime(10, 15, 30));
        ClickButton(run.handle, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Text(dialog.m_time), "2012-07-20 08:15:30");

    Script().ExpectDialog(IDD_META_DATE_TIME, [](ModalRun& run) {
        Picker(run.handle, IDC_META_TIME)->setTime(QTime(1, 0, 0));
        ClickButton(run.handle, IDCANCEL);
    });
    ASSERT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(Text(dialog.m_time), "2012-07-20 08:15:30");
}

} // namespace meta_date_time_dlg_test
} // namespace
