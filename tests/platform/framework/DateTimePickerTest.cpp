// Date and time pickers: the time the program sets is the time it reads back, a time the control
// cannot hold is refused, and the user's keys edit the part the picker shows.
#include "platform/framework/DateTimePicker.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/WindowSystem.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

namespace {
namespace date_time_picker_test {

constexpr int ID_DATE = 10;
constexpr int ID_TIME = 11;
constexpr int ID_OPTIONAL = 12;

const ResDialogItem kItems[] = {
    {"SysDateTimePick32", "", ID_DATE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_SHORTDATEFORMAT, 0,
     5, 5, 80, 14},
    {"SysDateTimePick32", "", ID_TIME, WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_TIMEFORMAT, 0, 5,
     25, 80, 14},
    {"SysDateTimePick32", "", ID_OPTIONAL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_SHOWNONE, 0, 5,
     45, 120, 14},
};
const ResDialogTemplate kTemplate = {
    9101, WS_POPUP | WS_CAPTION, 0, 0, 0, 140, 70, "Pickers", kItems, 3};

class DateTimePickerTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(dialog.CreateIndirect(&kTemplate));
    }
    void TearDown() override {
        dialog.DestroyWindow();
        FrameworkTest::TearDown();
    }
    HWND Item(int id) { return GetDlgItem(dialog, id); }
    CDialog dialog;
};

SYSTEMTIME Get(HWND picker) {
    SYSTEMTIME time = {};
    EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)),
              GDT_VALID);
    return time;
}

bool Set(HWND picker, const SYSTEMTIME& time) {
    return SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time)) != 0;
}

std::string Text(const SYSTEMTIME& t) {
    char text[64];
    snprintf(text, sizeof text, "%04u-%02u-%02u (%u) %02u:%02u:%02u.%03u", t.wYear, t.wMonth,
             t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

TEST_F(DateTimePickerTest, EachPickerGivesBackTheWholeTimeItWasGiven) {
    // A date picker keeps the time of day and a time picker the date, so a time read from one
    // picker of each kind is never shifted by the half it does not show.
    const SYSTEMTIME leapDay = {2024, 2, 0, 29, 23, 59, 58, 250};
    const SYSTEMTIME first = {1601, 1, 0, 1, 0, 0, 0, 0};
    for (int id : {ID_DATE, ID_TIME}) {
        for (const SYSTEMTIME& time : {leapDay, first}) {
            ASSERT_TRUE(Set(Item(id), time)) << id;
            SYSTEMTIME expected = time;
            expected.wDayOfWeek = time.wYear == 2024 ? 4 : 1; // a Thursday, a Monday
            EXPECT_EQ(Text(Get(Item(id))), Text(expected)) << id;
        }
    }
    // The current time is shown until the program sets one.
    CDateTimeCtrl picker;
    ASSERT_TRUE(picker.Attach(Item(ID_DATE)));
    const SYSTEMTIME year = {2030, 6, 0, 15, 12, 0, 0, 0};
    EXPECT_TRUE(picker.SetTime(&year));
    SYSTEMTIME read = {};
    EXPECT_EQ(picker.GetTime(&read), GDT_VALID);
    EXPECT_EQ(read.wYear, 2030);
    picker.Detach();
}

TEST_F(DateTimePickerTest, ATimeThePickerCannotHoldIsRefusedAndChangesNothing) {
    const SYSTEMTIME kept = {2001, 9, 0, 9, 1, 46, 40, 0};
    ASSERT_TRUE(Set(Item(ID_TIME), kept));
    struct Case {
        const char* what;
        SYSTEMTIME time;
    };
    const Case cases[] = {
        {"no 29 February in 2023", {2023, 2, 0, 29, 0, 0, 0, 0}},
        {"month 13", {2023, 13, 0, 1, 0, 0, 0, 0}},
        {"hour 24", {2023, 1, 0, 1, 24, 0, 0, 0}},
        {"second 60", {2023, 1, 0, 1, 0, 0, 60, 0}},
        {"before 1601", {1600, 12, 0, 31, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Set(Item(ID_TIME), c.time)) << c.what;
    // No "none" without the style that offers it, and no time at all.
    EXPECT_EQ(SendMessage(Item(ID_TIME), DTM_SETSYSTEMTIME, GDT_NONE, 0), 0);
    EXPECT_EQ(SendMessage(Item(ID_TIME), DTM_SETSYSTEMTIME, GDT_VALID, 0), 0);
    EXPECT_EQ(SendMessage(Item(ID_TIME), DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
    EXPECT_EQ(Text(Get(Item(ID_TIME))), Text({2001, 9, 0, 9, 1, 46, 40, 0}));
}

TEST_F(DateTimePickerTest, TheUsersKeysEditThePartThePickerShows) {
    const SYSTEMTIME start = {2001, 9, 0, 9, 1, 46, 40, 0};
    ASSERT_TRUE(Set(Item(ID_TIME), start));
    ASSERT_TRUE(Set(Item(ID_DATE), start));
    // The up arrow steps the first field: the hour of the time picker and, in the tests' C
    // locale (month/day/year), the month of the date picker; neither touches the other half.
    for (int id : {ID_TIME, ID_DATE}) {
        QWidget* widget = WidgetFromWindow(Item(id));
        ASSERT_NE(widget, nullptr);
        widget->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }
    EXPECT_EQ(Text(Get(Item(ID_TIME))), Text({2001, 9, 0, 9, 2, 46, 40, 0}));
    EXPECT_EQ(Text(Get(Item(ID_DATE))), Text({2001, 10, 2, 9, 1, 46, 40, 0}));
}

// A left click at a point of a widget, as the pointer gives it.
void ClickAt(QWidget* widget, QPoint point) {
    const QPointF at(point);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &click);
    }
}

// A left click at a place of the picker's text.
void ClickAt(QLineEdit* text, int position) {
    int x = 0;
    while (x < text->width() && text->cursorPositionAt(QPoint(x, text->height() / 2)) < position)
        ++x;
    ClickAt(text, QPoint(x, text->height() / 2));
}

// Keys as the keyboard gives them: digits with their text, Left and Right without.
void Press(QWidget* widget, const std::string& keys) {
    for (const char c : keys) {
        const int key = c == '<' ? Qt::Key_Left : c == '>' ? Qt::Key_Right : Qt::Key_0 + (c - '0');
        const QString text = c == '<' || c == '>' ? QString() : QString(QChar::fromLatin1(c));
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &release);
    }
}

// As in the system's control, a click chooses the field under it whole, the digits typed
// replace it and, once it is full, go on into the next field; Left and Right choose the field
// before or after. Clicks land inside a field, where the toolkit's caret would drop a digit. The
// picker answers with what its fields show as soon as a digit is typed.
TEST_F(DateTimePickerTest, DigitsTypedIntoAChosenFieldFillItAndMoveOn) {
    const SYSTEMTIME start = {2001, 9, 0, 9, 1, 46, 40, 0};
    struct Case {
        const char* what;
        int id;
        // A place in the text (the tests' C locale shows MM/dd/yyyy and HH:mm:ss), or -1 for
        // the picker's edge left of the text.
        int clickAt;
        const char* keys;
        SYSTEMTIME expected;
    };
    const Case cases[] = {
        {"month, day and year", ID_DATE, 1, "03202021", {2021, 3, 6, 20, 1, 46, 40, 0}},
        {"inside the year", ID_DATE, 8, "1999", {1999, 9, 4, 9, 1, 46, 40, 0}},
        {"a month that takes no second digit", ID_DATE, 1, "412", {2001, 4, 4, 12, 1, 46, 40, 0}},
        {"hours and minutes", ID_TIME, 1, "0930", {2001, 9, 0, 9, 9, 30, 40, 0}},
        {"Right to the seconds, Left back", ID_TIME, 0, ">>05<07", {2001, 9, 0, 9, 1, 7, 5, 0}},
        {"the edge", ID_TIME, -1, "23", {2001, 9, 0, 9, 23, 46, 40, 0}},
        // One digit where a second may follow is the field's value already: the dialog reads
        // it when Enter presses its default button, which the picker never sees.
        {"one digit of the minutes", ID_TIME, 4, "4", {2001, 9, 0, 9, 1, 4, 40, 0}},
        {"one digit of the month", ID_DATE, 1, "1", {2001, 1, 2, 9, 1, 46, 40, 0}},
        {"one digit of the day", ID_DATE, 4, "2", {2001, 9, 0, 2, 1, 46, 40, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Set(Item(c.id), start));
        auto* edit = qobject_cast<QDateTimeEdit*>(WidgetFromWindow(Item(c.id)));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        if (c.clickAt >= 0)
            ClickAt(edit->findChild<QLineEdit*>(), c.clickAt);
        else
            ClickAt(edit, QPoint(1, edit->height() / 2));
        Press(edit, c.keys);
        EXPECT_EQ(Text(Get(Item(c.id))), Text(c.expected)) << c.what;
    }
}

TEST_F(DateTimePickerTest, ACheckBoxOffersNoTimeAndKeepsTheTimeForWhenItIsChecked) {
    HWND picker = Item(ID_OPTIONAL);
    auto* edit = qobject_cast<QDateTimeEdit*>(WidgetFromWindow(picker));
    ASSERT_NE(edit, nullptr);
    auto* box = edit->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    const SYSTEMTIME time = {2024, 2, 4, 29, 23, 59, 58, 0};
    ASSERT_TRUE(Set(picker, time));

    ASSERT_EQ(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0), TRUE);
    EXPECT_FALSE(box->isChecked());
    SYSTEMTIME read = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&read)),
              static_cast<LRESULT>(GDT_NONE));
    EXPECT_EQ(read.wYear, 1); // untouched
    // The fields are greyed and take no keys while there is no time.
    EXPECT_FALSE(edit->findChild<QLineEdit*>()->isEnabled());
    edit->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);

    // The user's click on the box brings the time back as it was.
    box->click();
    EXPECT_TRUE(edit->findChild<QLineEdit*>()->isEnabled());
    EXPECT_EQ(Text(Get(picker)), Text(time));
    // Setting a time checks the box again.
    ASSERT_EQ(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0), TRUE);
    ASSERT_TRUE(Set(picker, time));
    EXPECT_TRUE(box->isChecked());
    // The box sits in front of the text, not over it.
    EXPECT_GE(edit->findChild<QLineEdit*>()->textMargins().left(), box->width());
}

TEST_F(DateTimePickerTest, APictureSetsTheDisplayAndNullRestoresTheStylesFormat) {
    HWND picker = Item(ID_OPTIONAL);
    auto* edit = qobject_cast<QDateTimeEdit*>(WidgetFromWindow(picker));
    ASSERT_NE(edit, nullptr);
    const SYSTEMTIME time = {2024, 2, 5, 9, 3, 5, 7, 0};
    ASSERT_TRUE(Set(picker, time));
    const QString original = edit->text();
    struct Case {
        const char* picture;
        const char* shown;
    };
    // Years are shown in full, so that an edited year never lands in another century.
    const Case cases[] = {
        {"yy'-'MM'-'dd' 'HH':'mm':'ss", "2024-02-09 03:05:07"},
        {"d'.'M'.'yyyy h:mm tt", "9.2.2024 3:05 AM"},
        {"'Day' dd'''s' HH", "Day 09's 03"},
    };
    CDateTimeCtrl control;
    ASSERT_TRUE(control.Attach(picker));
    for (const Case& c : cases) {
        EXPECT_TRUE(control.SetFormat(c.picture));
        EXPECT_EQ(edit->text().toStdString(), c.shown) << c.picture;
    }
    // The picture changes only what is shown: the time is still the whole time it was.
    EXPECT_EQ(Text(Get(picker)), Text(time));
    EXPECT_TRUE(control.SetFormat(nullptr));
    EXPECT_EQ(edit->text(), original);
    control.Detach();
}

} // namespace date_time_picker_test
} // namespace
