// The date and time picker control ("SysDateTimePick32"): one date and time of day, shown and
// edited as a date (the locale's short date) or as a time of day (DTS_TIMEFORMAT).
#pragma once

#include "platform/framework/Wnd.h"

constexpr char DATETIMEPICK_CLASS[] = "SysDateTimePick32";

constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
constexpr DWORD DTS_UPDOWN = 0x0001;
constexpr DWORD DTS_TIMEFORMAT = 0x0009;

constexpr UINT DTM_FIRST = 0x1000;
// wParam 0, lParam a SYSTEMTIME to fill; GDT_VALID.
constexpr UINT DTM_GETSYSTEMTIME = DTM_FIRST + 1;
// wParam GDT_VALID, lParam the SYSTEMTIME to show; nonzero when it was a valid time in the
// control's range.
constexpr UINT DTM_SETSYSTEMTIME = DTM_FIRST + 2;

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
    BOOL SetTime(const SYSTEMTIME* time) {
        return static_cast<BOOL>(
            SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(time)));
    }
};
