// Date and time pickers on a Qt date-time edit. The control always holds a whole date and time
// of day; its style only decides which part it shows and edits, so a date picker keeps the time
// it was given and a time picker its date, as the system's control does.
#include "platform/framework/DateTimePicker.h"

#include "platform/framework/ControlsPrivate.h"
#include "platform/win32/WinTime.h"

#include <QDateTimeEdit>

IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)

namespace {

// The system control's range: file times begin in 1601.
const QDate kFirstDate(1601, 1, 1);
const QDate kLastDate(9999, 12, 31);

struct PickerCall : ControlMessage {
    QDateTimeEdit* edit;
};

// Qt's display format for a picture of the locale (d, M, y, h, H, m, s and t letters). Years are
// always shown in full, so that an edited year never lands in another century, and any other
// letter is quoted, since Qt would read it as a field.
QString DisplayFormat(const std::string& picture) {
    QString format;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        const std::string letters(run, c);
        switch (c) {
        case 'd':
        case 'M':
        case 'h':
        case 'H':
        case 'm':
        case 's':
            format += QString::fromStdString(letters);
            break;
        case 'y':
            format += "yyyy";
            break;
        case 't':
            format += "AP";
            break;
        default:
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'')
                format += "'" + QString::fromStdString(letters).replace("'", "''") + "'";
            else
                format += QString::fromStdString(letters);
            break;
        }
        i += run;
    }
    return format;
}

QString LocalePicture(LCTYPE type, const char* fallback) {
    char picture[80] = {};
    if (GetLocaleInfo(LOCALE_USER_DEFAULT, type, picture, sizeof picture) == 0 || picture[0] == 0)
        return fallback;
    return DisplayFormat(picture);
}

LRESULT OnGetSystemTime(const PickerCall& c) {
    auto* time = reinterpret_cast<SYSTEMTIME*>(c.lParam);
    if (time == nullptr)
        return GDT_ERROR;
    const QDateTime value = c.edit->dateTime();
    const QDate date = value.date();
    const QTime clock = value.time();
    *time = SYSTEMTIME{static_cast<WORD>(date.year()),          static_cast<WORD>(date.month()),
                       static_cast<WORD>(date.dayOfWeek() % 7), static_cast<WORD>(date.day()),
                       static_cast<WORD>(clock.hour()),         static_cast<WORD>(clock.minute()),
                       static_cast<WORD>(clock.second()),       static_cast<WORD>(clock.msec())};
    return GDT_VALID;
}

LRESULT OnSetSystemTime(const PickerCall& c) {
    // Without DTS_SHOWNONE there is no "no time" to show.
    const auto* time = reinterpret_cast<const SYSTEMTIME*>(c.lParam);
    if (c.wParam != GDT_VALID || time == nullptr)
        return FALSE;
    const QDate date(time->wYear, time->wMonth, time->wDay);
    if (!date.isValid() || date < kFirstDate || date > kLastDate || time->wHour > 23 ||
        time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999)
        return FALSE;
    // The program's own change: the control does not tell its parent of it.
    const QSignalBlocker quiet(c.edit);
    c.edit->setDateTime(
        QDateTime(date, QTime(time->wHour, time->wMinute, time->wSecond, time->wMilliseconds)));
    return TRUE;
}

const MessageTable<PickerCall>& PickerHandlers() {
    static const auto* table = new MessageTable<PickerCall>{
        {DTM_GETSYSTEMTIME, OnGetSystemTime},
        {DTM_SETSYSTEMTIME, OnSetSystemTime},
    };
    return *table;
}

} // namespace

LRESULT DateTimePickerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* edit = qobject_cast<QDateTimeEdit*>(WidgetFromWindow(window));
    if (edit == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    const PickerCall call{{window, message, wParam, lParam}, edit};
    if (auto handler = PickerHandlers().Find(message))
        return handler(call);
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

QWidget* CreateDateTimePickerWidget(HWND window, DWORD style, QWidget* parent) {
    auto* edit = new Bridged<QDateTimeEdit>(window, parent);
    // Local wall-clock values: the program converts them to and from UTC itself.
    edit->setTimeSpec(Qt::LocalTime);
    edit->setDateTimeRange(QDateTime(kFirstDate, QTime(0, 0)),
                           QDateTime(kLastDate, QTime(23, 59, 59, 999)));
    const bool timeOnly = (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
    edit->setDisplayFormat(timeOnly ? LocalePicture(LOCALE_STIMEFORMAT, "HH:mm:ss")
                                    : LocalePicture(LOCALE_SSHORTDATE, "yyyy-MM-dd"));
    edit->setCalendarPopup(!timeOnly && (style & DTS_UPDOWN) == 0);
    edit->setDateTime(QDateTime::currentDateTime());
    return edit;
}
