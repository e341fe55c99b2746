// The date and time picker control ("SysDateTimePick32"): one date and time of day, shown and
// edited as a date (the locale's short date) or as a time of day (DTS_TIMEFORMAT), or in a
// picture the program sets; with DTS_SHOWNONE a check box before it says whether there is a
// time at all.
#pragma once

#include "platform/framework/Wnd.h"

constexpr char DATETIMEPICK_CLASS[] = "SysDateTimePick32";

constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
constexpr DWORD DTS_UPDOWN = 0x0001;
constexpr DWORD DTS_SHOWNONE = 0x0002;
constexpr DWORD DTS_TIMEFORMAT = 0x0009;

constexpr UINT DTM_FIRST = 0x1000;
// wParam 0, lParam a SYSTEMTIME to fill; GDT_VALID, or GDT_NONE (lParam untouched) while the
// check box of DTS_SHOWNONE is clear.
constexpr UINT DTM_GETSYSTEMTIME = DTM_FIRST + 1;
// wParam GDT_VALID, lParam the SYSTEMTIME to show (checking the box of DTS_SHOWNONE), or
// GDT_NONE to clear that box; nonzero when it was a valid time in the control's range, or a
// GDT_NONE for a picker with the box.
constexpr UINT DTM_SETSYSTEMTIME = DTM_FIRST + 2;
// lParam the display picture (d, dd, M, MM, yy, yyyy, h, hh, H, HH, m, mm, s, ss, t, tt, text in
// single quotes, '' for a quote), or null for the style's own format; TRUE.
constexpr UINT DTM_SETFORMAT = DTM_FIRST + 5;

constexpr WPARAM GDT_VALID = 0;
constexpr WPARAM GDT_NONE = 1;
constexpr LRESULT GDT_ERROR = -1;

class CDateTimeCtrl : public CWnd {
    DECLARE_DYNAMIC(CDateTimeCtrl)
public:
    DWORD GetTime(SYSTEMTIME* time) const {
        return static_cast<DWORD>(
            SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
    }
    // Null clears the check box of DTS_SHOWNONE.
    BOOL SetTime(const SYSTEMTIME* time) {
        return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME,
                                             time != nullptr ? GDT_VALID : GDT_NONE,
                                             reinterpret_cast<LPARAM>(time)));
    }
    BOOL SetFormat(LPCSTR picture) {
        return static_cast<BOOL>(SendMessage(DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(picture)));
    }
};
