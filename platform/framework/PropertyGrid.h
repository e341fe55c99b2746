// The property grid: a drawn list of named values, two columns (name, value), one row per
// property. A group is a row holding rows of its own, shown beneath it while it is expanded; any
// row may be hidden. A selected row's value is edited in place: typed into an edit over the value,
// chosen from the property's list (BOOL values choose between the grid's two texts), or handed to
// the property's button. An optional header titles the columns; the grid has no description area.
// The rows scroll vertically when they do not fit.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/framework/StdControls.h"

#include <string>
#include <vector>

// The class of the grid's window; a dialog template may name it.
constexpr char AFX_PROPERTY_GRID_CLASS[] = "MFCPropertyGrid";
// The control id of the in-place editor.
constexpr UINT AFX_PROPLIST_ID_INPLACE = 3;
// The control id of the in-place list of choices.
constexpr UINT AFX_PROPLIST_ID_COMBO = 4;
// Sent to the grid's owner when the user changed a value: wParam the grid's control id, lParam
// the property.
constexpr UINT AFX_WM_PROPERTY_CHANGED = 0xC3B1;

// Property flags.
constexpr DWORD AFX_PROP_HAS_LIST = 0x0001;
constexpr DWORD AFX_PROP_HAS_BUTTON = 0x0002;

class CMFCPropertyGridCtrl;

// What a cell shows of a text: the text as it is, except that invalid UTF-8, control characters
// and the invisible format and direction marks show as U+FFFD (a value is shown, never obeyed),
// and a very long text ends in an ellipsis after a whole character.
std::string PropertyCellText(const std::string& text);

// The value of a property: a text, or a BOOL shown as one of the grid's two texts.
struct PropertyValue {
    bool isBool = false;
    BOOL boolValue = FALSE;
    std::string text;

    static PropertyValue Text(LPCSTR value) {
        PropertyValue v;
        v.text = value != nullptr ? value : "";
        return v;
    }
    static PropertyValue Bool(BOOL value) {
        PropertyValue v;
        v.isBool = true;
        v.boolValue = value != FALSE ? TRUE : FALSE;
        return v;
    }
    bool operator==(const PropertyValue& other) const {
        return isBool == other.isBool &&
               (isBool ? boolValue == other.boolValue : text == other.text);
    }
};

class CMFCPropertyGridProperty : public CObject {
    DECLARE_DYNAMIC(CMFCPropertyGridProperty)
public:
    // A group: a row with a name only, holding the rows added by AddSubItem. isValueList is
    // accepted for the familiar shape; the grid has no value lists.
    explicit CMFCPropertyGridProperty(LPCSTR groupName, DWORD_PTR data = 0,
                                      BOOL isValueList = FALSE);
    // A text property.
    CMFCPropertyGridProperty(LPCSTR name, LPCSTR value, LPCSTR description = nullptr,
                             DWORD_PTR data = 0);
    // A BOOL property: its list offers the grid's texts for TRUE and FALSE.
    CMFCPropertyGridProperty(LPCSTR name, bool value, LPCSTR description = nullptr,
                             DWORD_PTR data = 0);
    // Ends a running in-place edit first; a group deletes its rows.
    ~CMFCPropertyGridProperty() override;
    CMFCPropertyGridProperty(const CMFCPropertyGridProperty&) = delete;
    CMFCPropertyGridProperty& operator=(const CMFCPropertyGridProperty&) = delete;

    LPCSTR GetName() const { return m_name.c_str(); }
    void SetName(LPCSTR name, BOOL redraw = TRUE);
    LPCSTR GetDescription() const { return m_description.c_str(); }
    DWORD_PTR GetData() const { return m_data; }
    void SetData(DWORD_PTR data) { m_data = data; }

    virtual const PropertyValue& GetValue() const { return m_value; }
    // The program's own change: the owner is not told.
    virtual void SetValue(const PropertyValue& value);
    // A text for a text property; a BOOL property takes TRUE for its TRUE text, else FALSE.
    void SetValue(LPCSTR text) {
        SetValue(m_value.isBool ? BoolFromText(text) : PropertyValue::Text(text));
    }

    // The choices of the list; a text already there is not added again when unique is set.
    BOOL AddOption(LPCSTR option, BOOL insertUnique = TRUE);
    void RemoveAllOptions();
    int GetOptionCount() const { return static_cast<int>(m_options.size()); }
    LPCSTR GetOption(int index) const;

    // Whether the user may type the value (otherwise only the list or the button change it).
    void AllowEdit(BOOL allow = TRUE) { m_allowEdit = allow != FALSE; }
    BOOL IsAllowEdit() const { return m_allowEdit ? TRUE : FALSE; }
    BOOL HasButton() const {
        return (m_flags & (AFX_PROP_HAS_LIST | AFX_PROP_HAS_BUTTON)) != 0 || !m_options.empty();
    }
    BOOL IsSelected() const;

    // Groups. The group owns a row added to it from then on; FALSE when the row is null, is
    // already held by a grid or a group, or this is no group.
    BOOL AddSubItem(CMFCPropertyGridProperty* property);
    BOOL IsGroup() const { return m_isGroup ? TRUE : FALSE; }
    int GetSubItemsCount() const { return static_cast<int>(m_subItems.size()); }
    CMFCPropertyGridProperty* GetSubItem(int index) const;
    CMFCPropertyGridProperty* GetParent() const { return m_pParent; }
    // A collapsed group hides its rows; the grid lays itself out again.
    void Expand(BOOL expand = TRUE);
    BOOL IsExpanded() const { return m_expanded ? TRUE : FALSE; }
    // A hidden row (with its rows, for a group) takes no room; adjustLayout FALSE leaves the
    // layout to the caller's AdjustLayout.
    void Show(BOOL show = TRUE, BOOL adjustLayout = TRUE);
    BOOL IsVisible() const { return m_visible ? TRUE : FALSE; }
    // The row and its sub-rows, depth first, whose data is data; null when none.
    CMFCPropertyGridProperty* FindSubItemByData(DWORD_PTR data) const;
    BOOL IsInPlaceEditing() const { return m_inPlaceEditing ? TRUE : FALSE; }
    BOOL IsButtonDown() const { return m_buttonIsDown ? TRUE : FALSE; }
    CMFCPropertyGridCtrl* GetGrid() const { return m_pWndList; }
    // The row, and its button, in the grid's client coordinates (empty until laid out).
    CRect GetRect() const { return m_Rect; }
    CRect GetButtonRect() const { return m_rectButton; }
    CWnd* GetInPlaceWnd() const { return m_pWndInPlace; }
    CComboBox* GetComboWnd() const { return m_pWndCombo; }

    // The value's text as the grid shows it.
    virtual std::string FormatProperty();
    // Takes a text the user typed or chose; FALSE when it is no value of the property.
    virtual BOOL TextToVar(const std::string& text);
    // Starts the in-place edit: the editor over the value, the list beneath it for a property
    // with choices. FALSE when the property is not edited in place.
    virtual BOOL OnEdit(POINT* point);
    // The in-place editor; defaultFormat TRUE lets the grid fill it with FormatProperty.
    virtual CWnd* CreateInPlaceEdit(CRect rect, BOOL& defaultFormat);
    virtual CComboBox* CreateCombo(CWnd* parent, CRect rect);
    // Reads the in-place editor into the value; the owner is told when it changed.
    virtual BOOL OnUpdateValue();
    // Ends the in-place edit (the editors go).
    virtual BOOL OnEndEdit();
    // The button: a list drops down; any other button is the derived class's.
    virtual void OnClickButton(CPoint point);
    // A choice made in the list.
    virtual void OnSelectCombo();
    // A double click on the value steps a list without typing to its next choice.
    virtual BOOL OnDblClk(CPoint point);
    // A character typed on the row while it edits: a typed value starts over with it; a list
    // without typing takes its next choice that begins with it, space its next choice. FALSE
    // when the character changed nothing.
    virtual BOOL PushChar(UINT character);
    virtual void OnDrawName(CDC* dc, CRect rect);
    virtual void OnDrawValue(CDC* dc, CRect rect);
    virtual void OnDrawButton(CDC* dc, CRect rect);

protected:
    PropertyValue BoolFromText(LPCSTR text) const;
    void SetOwnerList(CMFCPropertyGridCtrl* grid);
    // Whether the property is this one or lies inside it.
    bool Contains(const CMFCPropertyGridProperty* property) const;
    // Repaints the row.
    void Redraw();

    std::string m_name;
    std::string m_description;
    DWORD_PTR m_data = 0;
    PropertyValue m_value;
    std::vector<std::string> m_options;
    std::vector<CMFCPropertyGridProperty*> m_subItems;
    CMFCPropertyGridProperty* m_pParent = nullptr;
    DWORD m_flags = 0;
    bool m_isGroup = false;
    bool m_expanded = true;
    bool m_visible = true;
    bool m_allowEdit = true;
    bool m_inPlaceEditing = false;
    bool m_buttonIsDown = false;
    CMFCPropertyGridCtrl* m_pWndList = nullptr;
    CRect m_Rect;
    CRect m_rectButton;
    CWnd* m_pWndInPlace = nullptr;
    CComboBox* m_pWndCombo = nullptr;

    friend class CMFCPropertyGridCtrl;
};

class CMFCPropertyGridCtrl : public CWnd {
    DECLARE_DYNAMIC(CMFCPropertyGridCtrl)
    DECLARE_MESSAGE_MAP()
public:
    CMFCPropertyGridCtrl();
    ~CMFCPropertyGridCtrl() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // The grid owns the property from then on: the row's index, or -1 (the property is then
    // still the caller's).
    int AddProperty(CMFCPropertyGridProperty* property, BOOL redraw = TRUE,
                    BOOL adjustLayout = TRUE);
    // Deletes the property (a row of the grid or of one of its groups) and clears the pointer;
    // FALSE when the grid has no such property.
    BOOL DeleteProperty(CMFCPropertyGridProperty*& property, BOOL redraw = TRUE,
                        BOOL adjustLayout = TRUE);
    void RemoveAll();
    // The grid's own rows: groups count once, whatever they hold.
    int GetPropertyCount() const { return static_cast<int>(m_properties.size()); }
    CMFCPropertyGridProperty* GetProperty(int index) const;
    CMFCPropertyGridProperty* FindItemByData(DWORD_PTR data, BOOL searchSubItems = TRUE) const;

    // The header above the rows, titling the two columns.
    void EnableHeaderCtrl(BOOL enable = TRUE, LPCSTR leftColumn = "Property",
                          LPCSTR rightColumn = "Value");
    BOOL IsHeaderCtrl() const { return m_header ? TRUE : FALSE; }
    int GetHeaderHeight() const { return m_header ? m_headerHeight : 0; }
    // Alphabetic mode lists every row that is no group by name, without the groups.
    void SetAlphabeticMode(BOOL alphabetic = TRUE);
    BOOL IsAlphabeticMode() const { return m_alphabetic ? TRUE : FALSE; }
    // The Visual Studio .NET look: a shaded margin on the left and shaded group rows.
    void SetVSDotNetLook(BOOL set = TRUE);
    BOOL IsVSDotNetLook() const { return m_vsDotNetLook ? TRUE : FALSE; }
    // The rows shown now (groups, expanded groups' rows, nothing hidden), top to bottom;
    // the first one shown at the top of the list.
    int GetVisibleRowCount() const { return static_cast<int>(m_rows.size()); }
    CMFCPropertyGridProperty* GetVisibleRow(int index) const;
    int GetTopRow() const { return m_topRow; }
    // Scrolls the rows so that the property is shown; FALSE when it is not shown at all.
    BOOL EnsureVisible(CMFCPropertyGridProperty* property);

    // The texts a BOOL property shows for TRUE and FALSE.
    void SetBoolLabels(LPCSTR trueText, LPCSTR falseText);
    LPCSTR GetTrueLabel() const { return m_trueLabel.c_str(); }
    LPCSTR GetFalseLabel() const { return m_falseLabel.c_str(); }

    int GetRowHeight() const { return m_rowHeight; }
    int GetLeftColumnWidth() const { return m_leftColumnWidth; }
    void SetLeftColumnWidth(int width);

    CMFCPropertyGridProperty* GetCurSel() const { return m_selected; }
    void SetCurSel(CMFCPropertyGridProperty* property, BOOL redraw = TRUE);
    // Selects the property and starts its in-place edit.
    BOOL EditItem(CMFCPropertyGridProperty* property, POINT* point = nullptr);
    // Ends the running in-place edit, taking its text into the value when asked. FALSE when the
    // text was refused (the edit then goes on).
    BOOL EndEditItem(BOOL updateData = TRUE);
    CMFCPropertyGridProperty* HitTest(CPoint point) const;
    // Places the rows (and a running in-place edit) for the current size, sets the scroll bar and
    // marks the window for painting; nothing is painted at once.
    void AdjustLayout();

    // The user changed a value: the owner gets AFX_WM_PROPERTY_CHANGED.
    virtual void OnPropertyChanged(CMFCPropertyGridProperty* property) const;

    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT character, UINT repeat, UINT flags);
    void OnSetFocus(CWnd* oldWindow);
    void OnKillFocus(CWnd* newWindow);
    UINT OnGetDlgCode();
    // The running edit of a value keeps the window's colour, read-only or not.
    HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT type);
    LRESULT OnCheckInPlaceFocus(WPARAM wParam, LPARAM lParam);

protected:
    int MeasureRowHeight();
    void DrawRow(CDC* dc, CMFCPropertyGridProperty* property);
    void DrawGroup(CDC* dc, CMFCPropertyGridProperty* group);
    void DrawHeader(CDC* dc, const CRect& client);
    // The room left of a row's name: the shaded margin and one step for each group above it.
    int NameIndent(const CMFCPropertyGridProperty* property) const;
    CRect ExpandBoxRect(const CMFCPropertyGridProperty* group) const;
    // The rows to show, in order, into m_rows.
    void CollectRows();
    void ScrollTo(int topRow);
    int PageRows() const;
    // Whether the property is this grid's, directly or inside one of its groups.
    bool Owns(const CMFCPropertyGridProperty* property) const;
    // The same, by address alone, for a property that may be gone.
    bool HoldsProperty(const CMFCPropertyGridProperty* property) const;
    // The selection (with a running edit) leaves a row about to go out of sight or away: the
    // property itself too when self is set, else only its sub-rows.
    void ForgetRowsOf(CMFCPropertyGridProperty* property, bool self, bool takeText);
    void RedrawProperty(CMFCPropertyGridProperty* property);
    // Ends the in-place edit once the focus has left the grid, its editor and its open list.
    void EndEditIfFocusLeft();
    // Whether the key asks for the selected row's button: F4, or Alt with Up or Down.
    bool OpensList(UINT key) const;
    // The selected row's button (its list, or its dialog), its edit started first.
    void ClickSelectedButton();
    // Runs a row's button with the button shown pressed meanwhile.
    void RunButton(CMFCPropertyGridProperty* property, CPoint point);

    std::vector<CMFCPropertyGridProperty*> m_properties;
    // What the last layout showed: never holds a row that has gone since.
    std::vector<CMFCPropertyGridProperty*> m_rows;
    CMFCPropertyGridProperty* m_selected = nullptr;
    // Group names stand out in the bold form of the grid's font.
    CFont m_groupFont;
    std::string m_headerLeft = "Property";
    std::string m_headerRight = "Value";
    int m_headerHeight = 0;
    int m_topRow = 0;
    int m_wheel = 0;
    bool m_header = false;
    bool m_alphabetic = false;
    bool m_vsDotNetLook = false;
    bool m_layoutRunning = false;
    // The shaded margin, or the room for the groups' boxes, left of the names.
    bool m_hasMargin = false;
    std::string m_trueLabel = "True";
    std::string m_falseLabel = "False";
    int m_rowHeight = 0;
    int m_leftColumnWidth = 0;
    bool m_leftColumnSet = false;
    bool m_ending = false;

    friend class CMFCPropertyGridProperty;
};
