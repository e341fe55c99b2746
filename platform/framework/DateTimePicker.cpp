// Date and time pickers on a Qt date-time edit. The control always holds a whole date and time
// of day; its style only decides which part it shows and edits, so a date picker keeps the time
// it was given and a time picker its date, as the system's control does. The check box of
// DTS_SHOWNONE is a child of the edit, drawn over the start of its text, which is moved
// right to make room; a clear box greys the fields and keeps the time for when it is checked.
#include "platform/framework/DateTimePicker.h"

#include "platform/framework/ControlsPrivate.h"
#include "platform/win32/WinTime.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>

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
        if (c == '\'') {
            // Text in quotes, '' standing for one quote.
            std::string text;
            for (++i; i < picture.size(); ++i) {
                if (picture[i] != '\'')
                    text.push_back(picture[i]);
                else if (i + 1 < picture.size() && picture[i + 1] == '\'')
                    text.push_back(picture[i++]);
                else
                    break;
            }
            ++i;
            // An empty pair is a quote of its own.
            format += text.empty() ? QString("''")
                                   : "'" + QString::fromStdString(text).replace("'", "''") + "'";
            continue;
        }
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
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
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

// The check box of DTS_SHOWNONE, or none.
QCheckBox* ShowNoneBox(const QDateTimeEdit* edit) {
    return edit->findChild<QCheckBox*>("showNone", Qt::FindDirectChildrenOnly);
}

// A clear box greys the fields and takes no edits; the time stays for when it is checked.
void ShowChecked(QDateTimeEdit* edit, bool checked) {
    if (QCheckBox* box = ShowNoneBox(edit)) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    }
    edit->setReadOnly(!checked);
    if (auto* text = edit->findChild<QLineEdit*>())
        text->setEnabled(checked);
}

// Keeps the check box at the start of the edit, centred in its height.
class ShowNonePlacer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QDateTimeEdit*>(watched);
        if (edit != nullptr && event->type() == QEvent::Resize) {
            if (QCheckBox* box = ShowNoneBox(edit)) {
                const QSize size = box->sizeHint();
                box->setGeometry(3, (edit->height() - size.height()) / 2, size.width(),
                                 size.height());
            }
        }
        return false;
    }
};

// The system's control has no caret: one field is always chosen whole, the digits typed replace
// it and, once it is full, choose the next field. The toolkit's edit puts a caret where a click
// lands and where the arrows move it, and a digit typed at a caret inside a full field makes
// no valid date and is dropped; so a click chooses the field under it, and Left and Right
// choose the field before or after.
void ChooseField(QDateTimeEdit* edit, int index) {
    if (index < 0 || index >= edit->sectionCount())
        return;
    edit->setCurrentSectionIndex(index);
    edit->setSelectedSection(edit->sectionAt(index));
}

class FieldClicks : public QObject {
public:
    explicit FieldClicks(QDateTimeEdit* edit) : QObject(edit), m_edit(edit) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* text = qobject_cast<QLineEdit*>(watched);
        if (text == nullptr || !text->isEnabled())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            // The caret's place names the field; the field is then chosen whole.
            text->setCursorPosition(text->cursorPositionAt(mouse->position().toPoint()));
            ChooseField(m_edit, m_edit->currentSectionIndex());
            return true;
        }
        case QEvent::MouseMove:
            // No selection dragged across fields.
            return (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) != 0;
        default:
            return false;
        }
    }

private:
    QDateTimeEdit* m_edit;
};

LRESULT OnGetSystemTime(const PickerCall& c) {
    auto* time = reinterpret_cast<SYSTEMTIME*>(c.lParam);
    if (time == nullptr)
        return GDT_ERROR;
    if (QCheckBox* box = ShowNoneBox(c.edit); box != nullptr && !box->isChecked())
        return GDT_NONE;
    // The system's control takes a digit as the field's value as soon as it is typed; the
    // toolkit's edit waits while a second digit may follow ("4" of the minutes) and keeps the
    // old value until the focus leaves. A dialog reads its pickers when Enter presses its
    // default button, which the picker never sees: what the fields show is taken first.
    if (!c.edit->isReadOnly())
        c.edit->interpretText();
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
    if (c.wParam == GDT_NONE && ShowNoneBox(c.edit) != nullptr) {
        ShowChecked(c.edit, false);
        return TRUE;
    }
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
    ShowChecked(c.edit, true);
    return TRUE;
}

QString StyleFormat(DWORD style) {
    return (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT
               ? LocalePicture(LOCALE_STIMEFORMAT, "HH:mm:ss")
               : LocalePicture(LOCALE_SSHORTDATE, "yyyy-MM-dd");
}

LRESULT OnSetFormat(const PickerCall& c) {
    const auto* picture = reinterpret_cast<const char*>(c.lParam);
    const QSignalBlocker quiet(c.edit);
    c.edit->setDisplayFormat(picture != nullptr ? DisplayFormat(picture)
                                                : StyleFormat(static_cast<DWORD>(
                                                      GetWindowLongPtr(c.window, GWL_STYLE))));
    return TRUE;
}

const MessageTable<PickerCall>& PickerHandlers() {
    static const auto* table = new MessageTable<PickerCall>{
        {DTM_GETSYSTEMTIME, OnGetSystemTime},
        {DTM_SETSYSTEMTIME, OnSetSystemTime},
        {DTM_SETFORMAT, OnSetFormat},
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
    if (message == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_RIGHT) && !edit->isReadOnly()) {
        ChooseField(edit, edit->currentSectionIndex() + (wParam == VK_LEFT ? -1 : 1));
        return 0;
    }
    if (IsInputMessage(message)) {
        RunNative(window, message);
        // A click beside the text leaves a field chosen too: left of it, the first field; on
        // the buttons right of it, the field chosen before, which they step.
        if (message == WM_LBUTTONDOWN && !edit->isReadOnly()) {
            const QLineEdit* text = edit->findChild<QLineEdit*>();
            if (text != nullptr && GET_X_LPARAM(lParam) < text->geometry().left())
                ChooseField(edit, 0);
            else if (text != nullptr && !text->hasSelectedText())
                ChooseField(edit, edit->currentSectionIndex());
        }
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
    edit->setDisplayFormat(StyleFormat(style));
    edit->setCalendarPopup(!timeOnly && (style & DTS_UPDOWN) == 0);
    edit->setDateTime(QDateTime::currentDateTime());
    if (auto* text = edit->findChild<QLineEdit*>())
        text->installEventFilter(new FieldClicks(edit));
    if (style & DTS_SHOWNONE) {
        auto* box = new QCheckBox(edit);
        box->setObjectName("showNone");
        box->setChecked(true);
        box->setFocusPolicy(Qt::NoFocus);
        box->setGeometry(3, 0, box->sizeHint().width(), box->sizeHint().height());
        if (auto* text = edit->findChild<QLineEdit*>())
            text->setTextMargins(box->sizeHint().width() + 2, 0, 0, 0);
        edit->installEventFilter(new ShowNonePlacer(edit));
        QObject::connect(box, &QCheckBox::toggled, edit,
                         [edit](bool checked) { ShowChecked(edit, checked); });
    }
    return edit;
}
