// The property grid: rows laid out one under the other, values edited in place through the
// toolkit's own mouse and key events, the owner told of the user's changes only, and buttons held
// down while their work runs.
#include "platform/framework/PropertyGrid.h"

#include "platform/framework/WindowSystem.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include <string>
#include <vector>

namespace {

constexpr char kOwnerClass[] = "PropertyGridTestOwner";
constexpr UINT ID_GRID = 1001;

// The grid's parent, recording what the grid tells it.
class Owner : public CWnd {
public:
    std::vector<std::pair<WPARAM, CMFCPropertyGridProperty*>> changes;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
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
        WNDCLASS existing;
        if (!GetClassInfo(nullptr, kOwnerClass, &existing)) {
            WNDCLASS wc = {};
            wc.lpfnWndProc = ::DefWindowProc;
            wc.lpszClassName = kOwnerClass;
            ASSERT_TRUE(RegisterClass(&wc));
        }
        ASSERT_TRUE(owner.CreateEx(0, kOwnerClass, "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                   nullptr, nullptr));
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
    void Mouse(QEvent::Type type, CPoint at) {
        const QPointF local(at.x, at.y);
        QMouseEvent event(type, local, GridWidget()->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(GridWidget(), &event);
    }
    void Click(CPoint at) {
        Mouse(QEvent::MouseButtonPress, at);
        Mouse(QEvent::MouseButtonRelease, at);
    }
    // The middle of a row's value, clear of its button.
    CPoint ValuePoint(CMFCPropertyGridProperty* property) {
        const CRect row = property->GetRect();
        return CPoint(grid.GetLeftColumnWidth() + 10, (row.top + row.bottom) / 2);
    }
    void Key(HWND window, int key, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(WidgetFromWindow(window), &press);
        // Enter and Esc end the edit: its editor is gone before the key comes up.
        if (QWidget* widget = WidgetFromWindow(window)) {
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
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
    Click(kind->GetButtonRect().CenterPoint());
    ASSERT_TRUE(combo->view()->isVisible());
    // The open list keeps the edit running although it has the focus.
    PumpFor(20);
    EXPECT_TRUE(kind->IsInPlaceEditing());
    // The user's choice: the list's own activation.
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    combo->hidePopup();
    EXPECT_EQ(kind->GetValue().text, "Image");
    EXPECT_EQ(Editor(kind)->text().toStdString(), "Image");
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].second, kind);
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

} // namespace
