// The property grid: rows laid out one under the other, values edited in place through the
// toolkit's own mouse and key events, the owner told of the user's changes only, and buttons held
// down while their work runs.
#include "platform/framework/PropertyGrid.h"

#include "platform/framework/WindowSystem.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/PropertyGridInput.h"
#include "tests/support/WidgetAccess.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <string>
#include <vector>

namespace {
namespace property_grid_test {

constexpr UINT ID_GRID = 1001;

// The grid's parent, recording what the grid tells it.
class Owner : public CWnd {
public:
    std::vector<std::pair<WPARAM, CMFCPropertyGridProperty*>> changes;
    int wheels = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        wheels += message == WM_MOUSEWHEEL;
        if (message == AFX_WM_PROPERTY_CHANGED)
            changes.emplace_back(wParam, reinterpret_cast<CMFCPropertyGridProperty*>(lParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A button property whose click records whether the button was down while it ran.
class ButtonProperty : public CMFCPropertyGridProperty {
public:
    ButtonProperty(LPCSTR name, LPCSTR value) : CMFCPropertyGridProperty(name, value) {
        m_flags |= AFX_PROP_HAS_BUTTON;
    }
    void OnClickButton(CPoint) override {
        ++clicks;
        downDuringClick = IsButtonDown() != FALSE;
        SetValue("picked");
    }
    int clicks = 0;
    bool downDuringClick = false;
};

class PropertyGridTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(CreateOwnerWindow(owner, "Owner", 400, 300));
        ASSERT_TRUE(grid.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 300, 200), &owner, ID_GRID));
        grid.SetBoolLabels("Yes", "No");
        name = new CMFCPropertyGridProperty("Name", "start");
        flag = new CMFCPropertyGridProperty("Flag", true);
        kind = new CMFCPropertyGridProperty("Kind", "Any");
        for (LPCSTR option : {"Any", "Audio", "Image"})
            kind->AddOption(option);
        kind->AllowEdit(FALSE);
        folder = new ButtonProperty("Folder", "");
        for (CMFCPropertyGridProperty* property :
             {name, flag, kind, static_cast<CMFCPropertyGridProperty*>(folder)})
            ASSERT_GE(grid.AddProperty(property), 0);
    }
    void TearDown() override {
        grid.DestroyWindow();
        owner.DestroyWindow();
        FrameworkTest::TearDown();
    }

    QWidget* GridWidget() { return WidgetFromWindow(grid.m_hWnd); }
    void Mouse(QEvent::Type type, CPoint at) { SendGridMouse(grid, type, at); }
    void Click(CPoint at) { ClickGrid(grid, at); }
    CPoint ValuePoint(CMFCPropertyGridProperty* property) { return GridValuePoint(grid, property); }
    void Key(HWND window, int key, const QString& text = QString(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(WidgetFromWindow(window), &press);
        // Enter and Esc end the edit: its editor is gone before the key comes up.
        if (QWidget* widget = WidgetFromWindow(window)) {
            QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
            QApplication::sendEvent(widget, &release);
        }
    }
    QLineEdit* Editor(CMFCPropertyGridProperty* property) {
        CWnd* editor = property->GetInPlaceWnd();
        return editor != nullptr ? qobject_cast<QLineEdit*>(WidgetFromWindow(editor->m_hWnd))
                                 : nullptr;
    }

    Owner owner;
    CMFCPropertyGridCtrl grid;
    CMFCPropertyGridProperty* name = nullptr;
    CMFCPropertyGridProperty* flag = nullptr;
    CMFCPropertyGridProperty* kind = nullptr;
    ButtonProperty* folder = nullptr;
};

TEST_F(PropertyGridTest, RowsLieOneUnderTheOtherAndOnlyListsAndButtonPropertiesHaveButtons) {
    const int height = grid.GetRowHeight();
    ASSERT_GT(height, 8);
    for (int i = 0; i < grid.GetPropertyCount(); ++i) {
        const CRect row = grid.GetProperty(i)->GetRect();
        EXPECT_EQ(row.top, i * height) << i;
        EXPECT_EQ(row.Height(), height) << i;
        EXPECT_EQ(row.Width(), 300) << i;
    }
    EXPECT_FALSE(name->HasButton());
    EXPECT_TRUE(flag->HasButton());
    EXPECT_TRUE(kind->HasButton());
    EXPECT_TRUE(folder->HasButton());
    EXPECT_EQ(flag->FormatProperty(), "Yes");
    // A property is the grid's once: adding it again is refused; deleting clears the pointer.
    EXPECT_EQ(grid.AddProperty(name), -1);
    CMFCPropertyGridProperty* gone = name;
    ASSERT_TRUE(grid.DeleteProperty(gone));
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(grid.GetPropertyCount(), 3);
    EXPECT_EQ(grid.GetProperty(0), flag);
    EXPECT_EQ(grid.GetProperty(0)->GetRect().top, 0);
    name = nullptr;
}

TEST_F(PropertyGridTest, TypedTextIsTakenByEnterOrFocusLossAndDroppedByEsc) {
    struct Case {
        const char* what;
        int endKey; // 0: the focus moves to another window
        const char* expected;
        size_t changes;
    };
    const Case cases[] = {
        {"Enter", Qt::Key_Return, "typed", 1},
        {"Esc", Qt::Key_Escape, "start", 0},
        {"focus elsewhere", 0, "typed", 1},
    };
    HWND other = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 250, 100, 20, owner.m_hWnd,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    for (const Case& c : cases) {
        name->SetValue("start");
        owner.changes.clear();
        Click(ValuePoint(name));
        ASSERT_TRUE(name->IsInPlaceEditing()) << c.what;
        QLineEdit* editor = Editor(name);
        ASSERT_NE(editor, nullptr) << c.what;
        EXPECT_EQ(editor->text().toStdString(), "start") << c.what;
        EXPECT_FALSE(editor->isReadOnly()) << c.what;
        editor->selectAll();
        for (char letter : std::string("typed"))
            Key(name->GetInPlaceWnd()->m_hWnd, Qt::Key_A + (letter - 'a'), QString(QChar(letter)));
        EXPECT_EQ(editor->text().toStdString(), "typed") << c.what;
        if (c.endKey != 0) {
            Key(name->GetInPlaceWnd()->m_hWnd, c.endKey);
        } else {
            ::SetFocus(other);
            PumpFor(20);
        }
        EXPECT_FALSE(name->IsInPlaceEditing()) << c.what;
        EXPECT_EQ(name->GetInPlaceWnd(), nullptr) << c.what;
        EXPECT_EQ(name->GetValue().text, c.expected) << c.what;
        ASSERT_EQ(owner.changes.size(), c.changes) << c.what;
        if (c.changes != 0) {
            EXPECT_EQ(owner.changes[0].first, ID_GRID);
            EXPECT_EQ(owner.changes[0].second, name);
        }
    }
    // The program's own SetValue tells nobody.
    owner.changes.clear();
    name->SetValue("quiet");
    EXPECT_TRUE(owner.changes.empty());
}

TEST_F(PropertyGridTest, ABoolValueIsChosenFromTheGridsTwoTextsAndNeverTyped) {
    Click(ValuePoint(flag));
    ASSERT_TRUE(flag->IsInPlaceEditing());
    QLineEdit* editor = Editor(flag);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->text().toStdString(), "Yes");
    // Read-only, the running edit still has the window's colour rather than a static's grey.
    const QImage field = editor->grab().toImage();
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(field.pixelColor(field.width() - 3, field.height() / 2),
              QColor(GetRValue(window), GetGValue(window), GetBValue(window)));
    // A double click steps to the other text.
    const CPoint at = ValuePoint(flag);
    Mouse(QEvent::MouseButtonDblClick, at);
    EXPECT_FALSE(flag->GetValue().boolValue);
    EXPECT_EQ(editor->text().toStdString(), "No");
    ASSERT_EQ(owner.changes.size(), 1u);
    // A text that is neither label is refused and leaves the edit running.
    flag->GetInPlaceWnd()->SetWindowText("Maybe");
    EXPECT_FALSE(grid.EndEditItem(TRUE));
    EXPECT_TRUE(flag->IsInPlaceEditing());
    EXPECT_FALSE(flag->GetValue().boolValue);
    EXPECT_TRUE(grid.EndEditItem(FALSE));
    EXPECT_EQ(flag->FormatProperty(), "No");
}

TEST_F(PropertyGridTest, TheButtonOfAListDropsItAndAChoiceBecomesTheValue) {
    Click(ValuePoint(kind));
    ASSERT_TRUE(kind->IsInPlaceEditing());
    ASSERT_NE(kind->GetComboWnd(), nullptr);
    auto* combo = qobject_cast<QComboBox*>(WidgetFromWindow(kind->GetComboWnd()->m_hWnd));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(Editor(kind)->isReadOnly());
    // The box itself never shows: the editor shows the value, the button drops the list.
    EXPECT_FALSE(combo->isVisible());
    // The list dropped by the button's press stays open when the button comes up.
    Click(kind->GetButtonRect().CenterPoint());
    ASSERT_TRUE(combo->view()->isVisible());
    EXPECT_GT(combo->view()->height(), 2 * grid.GetRowHeight());
    // The open list keeps the edit running although it has the focus.
    PumpFor(20);
    EXPECT_TRUE(kind->IsInPlaceEditing());
    // The user's choice: the list's own activation.
    combo->setCurrentIndex(2);
    Q_EMIT combo->activated(2);
    combo->hidePopup();
    EXPECT_EQ(kind->GetValue().text, "Image");
    EXPECT_EQ(Editor(kind)->text().toStdString(), "Image");
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].second, kind);
}

// The keys of a list without typing, in its editor and on its selected row: F4, Alt+Down and
// Alt+Up drop the list; a letter picks the next choice that begins with it, space the next one.
TEST_F(PropertyGridTest, AListIsDroppedAndChosenFromTheKeyboard) {
    Click(ValuePoint(kind));
    ASSERT_TRUE(kind->IsInPlaceEditing());
    auto* combo = qobject_cast<QComboBox*>(WidgetFromWindow(kind->GetComboWnd()->m_hWnd));
    ASSERT_NE(combo, nullptr);
    const HWND editor = kind->GetInPlaceWnd()->m_hWnd;
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_F4, Qt::NoModifier}, std::pair{Qt::Key_Down, Qt::AltModifier},
          std::pair{Qt::Key_Up, Qt::AltModifier}}) {
        Key(editor, key, QString(), modifiers);
        EXPECT_TRUE(combo->view()->isVisible()) << key;
        combo->hidePopup();
    }
    Key(editor, Qt::Key_I, "i");
    EXPECT_EQ(kind->GetValue().text, "Image");
    Key(editor, Qt::Key_A, "a");
    EXPECT_EQ(kind->GetValue().text, "Any");
    Key(editor, Qt::Key_A, "a");
    EXPECT_EQ(kind->GetValue().text, "Audio");
    Key(editor, Qt::Key_Space, " ");
    EXPECT_EQ(kind->GetValue().text, "Image");
    Key(editor, Qt::Key_Z, "z");
    EXPECT_EQ(Editor(kind)->text().toStdString(), "Image");
    EXPECT_EQ(owner.changes.size(), 4u);

    // On the grid, with the row selected and no edit running, a letter starts the edit with it.
    ASSERT_TRUE(grid.EndEditItem(TRUE));
    grid.SetFocus();
    grid.SetCurSel(flag);
    Key(grid.m_hWnd, Qt::Key_N, "n");
    EXPECT_TRUE(flag->IsInPlaceEditing());
    EXPECT_FALSE(flag->GetValue().boolValue);
    ASSERT_TRUE(grid.EndEditItem(TRUE));
    grid.SetFocus();
    Key(grid.m_hWnd, Qt::Key_Down, QString(), Qt::AltModifier);
    ASSERT_NE(flag->GetComboWnd(), nullptr);
    auto* flagList = qobject_cast<QComboBox*>(WidgetFromWindow(flag->GetComboWnd()->m_hWnd));
    ASSERT_NE(flagList, nullptr);
    EXPECT_TRUE(flagList->view()->isVisible());
    flagList->hidePopup();
}

TEST_F(PropertyGridTest, AButtonIsShownDownWhileItsWorkRunsAndUpAfter) {
    Click(ValuePoint(folder));
    ASSERT_TRUE(folder->IsInPlaceEditing());
    EXPECT_EQ(folder->clicks, 0);
    Click(folder->GetButtonRect().CenterPoint());
    EXPECT_EQ(folder->clicks, 1);
    EXPECT_TRUE(folder->downDuringClick);
    EXPECT_FALSE(folder->IsButtonDown());
    EXPECT_EQ(folder->GetValue().text, "picked");
    EXPECT_EQ(Editor(folder)->text().toStdString(), "picked");
    // Clicking the button of another row selects it and runs its button at once.
    grid.EndEditItem(TRUE);
    grid.SetCurSel(name);
    Click(folder->GetButtonRect().CenterPoint());
    EXPECT_EQ(grid.GetCurSel(), folder);
    EXPECT_EQ(folder->clicks, 2);
}

TEST_F(PropertyGridTest, TheArrowKeysMoveTheSelectionAndThePaintShowsNamesValuesAndSelection) {
    grid.SetFocus();
    grid.SetCurSel(name);
    Key(grid.m_hWnd, Qt::Key_Down);
    EXPECT_EQ(grid.GetCurSel(), flag);
    Key(grid.m_hWnd, Qt::Key_End);
    EXPECT_EQ(grid.GetCurSel(), folder);
    Key(grid.m_hWnd, Qt::Key_Up);
    EXPECT_EQ(grid.GetCurSel(), kind);
    grid.SetCurSel(name);
    const QImage picture = GridWidget()->grab().toImage();
    const int height = grid.GetRowHeight();
    // The selected name's row is highlighted, the others are not; every row's name and value
    // leave ink on the window's background.
    const QColor highlight = picture.pixelColor(2, height / 2);
    const QColor plain = picture.pixelColor(2, height + height / 2);
    EXPECT_NE(highlight, plain);
    auto hasInk = [&](int left, int right, int row) {
        const QColor background = picture.pixelColor(right - 2, row * height + 1);
        for (int y = row * height + 1; y < (row + 1) * height - 2; ++y)
            for (int x = left; x < right; ++x)
                if (picture.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    for (int row : {1, 2}) {
        EXPECT_TRUE(hasInk(4, grid.GetLeftColumnWidth() - 4, row)) << row;
        EXPECT_TRUE(hasInk(grid.GetLeftColumnWidth() + 4, 290 - height, row)) << row;
    }
    // The folder's value is empty: nothing but the background there.
    EXPECT_FALSE(hasInk(grid.GetLeftColumnWidth() + 4, 290 - height, 3));
}

// A row that makes its own editor: a read-only edit the grid fills with the value.
class OwnEditProperty : public CMFCPropertyGridProperty {
public:
    using CMFCPropertyGridProperty::CMFCPropertyGridProperty;
    CWnd* CreateInPlaceEdit(CRect rect, BOOL& defaultFormat) override {
        auto* edit = new CEdit;
        if (!edit->Create("Edit", "", WS_CHILD | WS_VISIBLE | ES_READONLY, rect, m_pWndList,
                          AFX_PROPLIST_ID_INPLACE)) {
            delete edit;
            return nullptr;
        }
        ++made;
        defaultFormat = TRUE;
        return edit;
    }
    int made = 0;
};

// Two groups of rows under a header, in the look the metadata grids use, and a third group
// long enough to scroll.
class PropertyGridGroupsTest : public PropertyGridTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(CreateOwnerWindow(owner, "Owner", 400, 300));
        ASSERT_TRUE(grid.Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 300, 200), &owner, ID_GRID));
        grid.EnableHeaderCtrl(FALSE, "Property", "Value");
        grid.SetAlphabeticMode(FALSE);
        grid.SetVSDotNetLook(TRUE);
        camera = new CMFCPropertyGridProperty("Camera");
        make = new CMFCPropertyGridProperty("Make", "Acme", nullptr, 11);
        model = new CMFCPropertyGridProperty("Model", "");
        ASSERT_TRUE(camera->AddSubItem(make));
        ASSERT_TRUE(camera->AddSubItem(model));
        image = new CMFCPropertyGridProperty("Image");
        date = new OwnEditProperty("Date", "2012-10-29 14:05:00", nullptr, 12);
        ASSERT_TRUE(image->AddSubItem(date));
        gps = new CMFCPropertyGridProperty("GPS");
        for (int i = 0; i < 20; ++i) {
            const std::string name = "Tag " + std::to_string(i);
            ASSERT_TRUE(gps->AddSubItem(
                new CMFCPropertyGridProperty(name.c_str(), std::to_string(i).c_str(), nullptr,
                                             static_cast<DWORD_PTR>(100 + i))));
        }
        for (CMFCPropertyGridProperty* group : {camera, image, gps})
            ASSERT_GE(grid.AddProperty(group, FALSE, FALSE), 0);
        grid.AdjustLayout();
    }
    std::vector<std::string> RowNames() {
        std::vector<std::string> names;
        for (int i = 0; i < grid.GetVisibleRowCount(); ++i)
            names.emplace_back(grid.GetVisibleRow(i)->GetName());
        return names;
    }
    QScrollBar* VerticalBar() {
        for (QScrollBar* bar : GridWidget()->findChildren<QScrollBar*>())
            if (bar->orientation() == Qt::Vertical)
                return bar;
        return nullptr;
    }
    void Wheel(int delta) {
        const QPointF at(50, 50);
        QWheelEvent event(at, GridWidget()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(GridWidget(), &event);
    }

    CMFCPropertyGridProperty* camera = nullptr;
    CMFCPropertyGridProperty* make = nullptr;
    CMFCPropertyGridProperty* model = nullptr;
    CMFCPropertyGridProperty* image = nullptr;
    OwnEditProperty* date = nullptr;
    CMFCPropertyGridProperty* gps = nullptr;
};

TEST_F(PropertyGridGroupsTest, GroupsShowTheirRowsUntilCollapsedAndHiddenRowsTakeNoRoom) {
    EXPECT_EQ(grid.GetPropertyCount(), 3);
    EXPECT_TRUE(camera->IsGroup());
    EXPECT_FALSE(make->IsGroup());
    EXPECT_EQ(make->GetParent(), camera);
    EXPECT_EQ(grid.FindItemByData(12), date);
    EXPECT_EQ(grid.FindItemByData(12, FALSE), nullptr);
    EXPECT_EQ(grid.FindItemByData(119), gps->GetSubItem(19));
    // A row belongs to one holder.
    EXPECT_FALSE(image->AddSubItem(make));
    EXPECT_EQ(grid.AddProperty(make), -1);
    // Only a group holds rows.
    CMFCPropertyGridProperty orphan("Orphan", "");
    EXPECT_FALSE(make->AddSubItem(&orphan));

    const std::vector<std::string> start = RowNames();
    ASSERT_EQ(start.size(), 26u);
    EXPECT_EQ(std::vector<std::string>(start.begin(), start.begin() + 5),
              (std::vector<std::string>{"Camera", "Make", "Model", "Image", "Date"}));
    const int height = grid.GetRowHeight();
    EXPECT_EQ(make->GetRect().top, height);
    // The group's box closes it; a double click on the row opens it again.
    const CRect cameraRow = camera->GetRect();
    Click(CPoint(height / 2, (cameraRow.top + cameraRow.bottom) / 2));
    EXPECT_FALSE(camera->IsExpanded());
    EXPECT_EQ(grid.GetCurSel(), camera);
    EXPECT_EQ(RowNames()[1], "Image");
    EXPECT_TRUE(make->GetRect().IsRectEmpty());
    EXPECT_EQ(grid.HitTest(CPoint(200, height + 2)), image);
    Mouse(QEvent::MouseButtonDblClick, CPoint(150, height / 2));
    EXPECT_TRUE(camera->IsExpanded());
    // The keys: Left closes a selected group, Right opens it.
    grid.SetFocus();
    Key(grid.m_hWnd, Qt::Key_Left);
    EXPECT_FALSE(camera->IsExpanded());
    Key(grid.m_hWnd, Qt::Key_Right);
    EXPECT_TRUE(camera->IsExpanded());

    // Hidden rows and groups drop out; hiding without layout waits for AdjustLayout.
    model->Show(FALSE);
    EXPECT_FALSE(model->IsVisible());
    EXPECT_EQ(RowNames()[2], "Image");
    gps->Show(FALSE, FALSE);
    EXPECT_EQ(grid.GetVisibleRowCount(), 25);
    grid.AdjustLayout();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Camera", "Make", "Image", "Date"}));
    model->Show(TRUE);
    EXPECT_EQ(grid.GetVisibleRowCount(), 5);

    // The header takes the first row's place; alphabetic mode lists the rows without groups.
    grid.EnableHeaderCtrl(TRUE, "Property", "Value");
    EXPECT_EQ(camera->GetRect().top, grid.GetHeaderHeight());
    EXPECT_EQ(grid.HitTest(CPoint(150, 1)), nullptr);
    grid.EnableHeaderCtrl(FALSE);
    grid.SetAlphabeticMode(TRUE);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Date", "Make", "Model"}));
    grid.SetAlphabeticMode(FALSE);
    EXPECT_EQ(grid.GetVisibleRowCount(), 5);
}

TEST_F(PropertyGridGroupsTest, ARowOfAGroupIsEditedInItsOwnEditorAndGoesSafely) {
    Click(ValuePoint(make));
    ASSERT_TRUE(make->IsInPlaceEditing());
    QLineEdit* editor = Editor(make);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    for (char letter : std::string("zeta"))
        Key(make->GetInPlaceWnd()->m_hWnd, Qt::Key_A + (letter - 'a'), QString(QChar(letter)));
    Key(make->GetInPlaceWnd()->m_hWnd, Qt::Key_Return);
    EXPECT_EQ(make->GetValue().text, "zeta");
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].second, make);

    // The row's own editor, filled by the grid, takes no typing.
    Click(ValuePoint(date));
    ASSERT_TRUE(date->IsInPlaceEditing());
    EXPECT_EQ(date->made, 1);
    ASSERT_NE(Editor(date), nullptr);
    EXPECT_TRUE(Editor(date)->isReadOnly());
    EXPECT_EQ(Editor(date)->text().toStdString(), "2012-10-29 14:05:00");
    Key(date->GetInPlaceWnd()->m_hWnd, Qt::Key_X, "x");
    EXPECT_EQ(Editor(date)->text().toStdString(), "2012-10-29 14:05:00");

    // Collapsing the group of the row being edited ends the edit and selects the group.
    image->Expand(FALSE);
    EXPECT_FALSE(date->IsInPlaceEditing());
    EXPECT_EQ(grid.GetCurSel(), image);
    // A group is never edited; deleting a selected, editing row or its group leaves no
    // selection behind.
    EXPECT_FALSE(grid.EditItem(image));
    Click(ValuePoint(model));
    ASSERT_TRUE(model->IsInPlaceEditing());
    CMFCPropertyGridProperty* gone = model;
    ASSERT_TRUE(grid.DeleteProperty(gone));
    model = nullptr;
    EXPECT_EQ(grid.GetCurSel(), nullptr);
    EXPECT_EQ(camera->GetSubItemsCount(), 1);
    grid.SetCurSel(make);
    gone = camera;
    ASSERT_TRUE(grid.DeleteProperty(gone));
    camera = make = nullptr;
    EXPECT_EQ(grid.GetCurSel(), nullptr);
    EXPECT_EQ(grid.GetPropertyCount(), 2);
    EXPECT_EQ(grid.GetVisibleRow(0), image);
    grid.RemoveAll();
    EXPECT_EQ(grid.GetVisibleRowCount(), 0);
    image = gps = nullptr;
    date = nullptr;
}

TEST_F(PropertyGridGroupsTest, RowsThatDoNotFitScrollByBarWheelAndKeys) {
    const int height = grid.GetRowHeight();
    QScrollBar* bar = VerticalBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    CRect client;
    grid.GetClientRect(&client);
    EXPECT_LT(client.Width(), 300);
    const int page = client.Height() / height;
    EXPECT_EQ(bar->maximum(), grid.GetVisibleRowCount() - page);

    // A wheel notch down moves three rows; the rows above the top leave the hit test.
    Wheel(-120);
    EXPECT_EQ(grid.GetTopRow(), 3);
    EXPECT_TRUE(camera->GetRect().IsRectEmpty());
    EXPECT_EQ(grid.HitTest(CPoint(150, height / 2)), image);
    EXPECT_EQ(bar->value(), 3);
    Wheel(120);
    EXPECT_EQ(grid.GetTopRow(), 0);
    // The bar's own page step, and End bringing the last row into view.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(grid.GetTopRow(), page);
    grid.SetFocus();
    Key(grid.m_hWnd, Qt::Key_End);
    CMFCPropertyGridProperty* last = gps->GetSubItem(19);
    EXPECT_EQ(grid.GetCurSel(), last);
    EXPECT_EQ(grid.GetTopRow(), grid.GetVisibleRowCount() - page);
    EXPECT_LE(last->GetRect().bottom, client.bottom);

    // Scrolling takes a running edit's text first.
    Click(ValuePoint(last));
    ASSERT_TRUE(last->IsInPlaceEditing());
    Editor(last)->setText("typed");
    Wheel(120);
    EXPECT_FALSE(last->IsInPlaceEditing());
    EXPECT_EQ(last->GetValue().text, "typed");

    EXPECT_EQ(owner.wheels, 0) << "the grid's own scrolling went on to its parent";

    // Once the rows fit, the bar goes and the client area is whole again; the wheel goes on to
    // the window around the grid, which may scroll it into view.
    gps->Expand(FALSE);
    EXPECT_EQ(grid.GetTopRow(), 0);
    EXPECT_FALSE(bar->isVisible());
    grid.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 300);
    Wheel(-120);
    EXPECT_EQ(owner.wheels, 1);
}

TEST_F(PropertyGridGroupsTest, ThePaintShadesGroupsAndTheMarginAndShowsFilledCells) {
    gps->Expand(FALSE);
    grid.EnableHeaderCtrl(TRUE, "Property", "Value");
    const QImage picture = GridWidget()->grab().toImage();
    const int height = grid.GetRowHeight();
    const int header = grid.GetHeaderHeight();
    const QColor window =
        picture.pixelColor(grid.GetLeftColumnWidth() + 40, header + 2 * height - 3);
    auto rowBackground = [&](CMFCPropertyGridProperty* property) {
        return picture.pixelColor(290, property->GetRect().top + 2);
    };
    auto hasInk = [&](int left, int right, const CRect& row, QColor background) {
        for (int y = row.top + 1; y < row.bottom - 2; ++y)
            for (int x = left; x < right; ++x)
                if (picture.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    // The group rows are shaded across, the plain rows are not, and the margin is shaded.
    EXPECT_NE(rowBackground(camera), window);
    EXPECT_EQ(rowBackground(camera), rowBackground(gps));
    EXPECT_EQ(rowBackground(make), window);
    EXPECT_EQ(picture.pixelColor(2, make->GetRect().top + 2), rowBackground(camera));
    // The header titles its columns; names show for groups and rows, values only where set.
    EXPECT_TRUE(hasInk(4, grid.GetLeftColumnWidth() - 4, CRect(0, 0, 300, header),
                       picture.pixelColor(grid.GetLeftColumnWidth() - 3, header / 2)));
    EXPECT_TRUE(hasInk(height + 2, 200, camera->GetRect(), rowBackground(camera)));
    EXPECT_TRUE(hasInk(height + 2, grid.GetLeftColumnWidth() - 2, make->GetRect(), window));
    EXPECT_TRUE(hasInk(grid.GetLeftColumnWidth() + 3, 280, make->GetRect(), window));
    EXPECT_FALSE(hasInk(grid.GetLeftColumnWidth() + 3, 280, model->GetRect(), window));
    // The collapsed group's box shows a plus: ink above its bar, which the open box lacks.
    auto boxHasStem = [&](CMFCPropertyGridProperty* group) {
        const CRect row = group->GetRect();
        const int cx = height / 2;
        const int cy = (row.top + row.bottom) / 2;
        return picture.pixelColor(cx, cy - 2) != picture.pixelColor(cx - 2, cy - 2);
    };
    EXPECT_TRUE(boxHasStem(gps));
    EXPECT_FALSE(boxHasStem(camera));
}

TEST(PropertyCellTextTest, ShowsTextAsItIsButNeverObeysControlsOrMarksAndEndsLongTexts) {
    const std::string bad = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain and accented", "Caf\xC3\xA9 48\xC2\xB0", "Caf\xC3\xA9 48\xC2\xB0"},
        {"a four-byte character", "\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},
        {"controls",
         "a\x01"
         "b\tc\x7F",
         "a" + bad + "b" + bad + "c" + bad},
        {"a direction override",
         "abc\xE2\x80\xAE"
         "fdp.exe",
         "abc" + bad + "fdp.exe"},
        {"a zero-width mark and a C1 control",
         "x\xE2\x80\x8B"
         "y\xC2\x85",
         "x" + bad + "y" + bad},
        {"a stray byte",
         "a\xFF"
         "b",
         "a" + bad + "b"},
        {"a cut sequence at the end", "ab\xE2\x80", "ab" + bad + bad},
        {"an overlong slash", "\xC0\xAF", bad + bad},
        {"a surrogate", "\xED\xA0\x80", bad + bad + bad},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PropertyCellText(c.text), c.shown) << c.what;
    // A long text ends after whole characters with an ellipsis.
    std::string longText;
    for (int i = 0; i < 40000; ++i)
        longText += "\xC3\xA9";
    const std::string shown = PropertyCellText(longText);
    ASSERT_GT(shown.size(), 3u);
    EXPECT_LT(shown.size(), 4096u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(shown.substr(0, shown.size() - 3).size() % 2, 0u);
    EXPECT_EQ(shown.substr(0, 4), "\xC3\xA9\xC3\xA9");
}

} // namespace property_grid_test
} // namespace
