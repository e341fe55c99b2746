// The property grid: a drawn list of named values, two columns (name, value), one row per
// property. A selected row's value is edited in place: typed into an edit over the value, chosen
// from the property's list (BOOL values choose between the grid's two texts), or handed to the
// property's button. The grid has no header and no description area.
#pragma once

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
    // A text property.
    CMFCPropertyGridProperty(LPCSTR name, LPCSTR value, LPCSTR description = nullptr,
                             DWORD_PTR data = 0);
    // A BOOL property: its list offers the grid's texts for TRUE and FALSE.
    CMFCPropertyGridProperty(LPCSTR name, bool value, LPCSTR description = nullptr,
                             DWORD_PTR data = 0);
    // Ends a running in-place edit first.
    ~CMFCPropertyGridProperty() override;
    CMFCPropertyGridProperty(const CMFCPropertyGridProperty&) = delete;
    CMFCPropertyGridProperty& operator=(const CMFCPropertyGridProperty&) = delete;

    LPCSTR GetName() const { return m_name.c_str(); }
    void SetName(LPCSTR name, BOOL redraw = TRUE);
    LPCSTR GetDescription() const { return m_description.c_str(); }
    DWORD_PTR GetData() const { return m_data; }
    void SetData(DWORD_PTR data) { m_data = data; }

    const PropertyValue& GetValue() const { return m_value; }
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
    virtual void OnDrawName(CDC* dc, CRect rect);
    virtual void OnDrawValue(CDC* dc, CRect rect);
    virtual void OnDrawButton(CDC* dc, CRect rect);

protected:
    PropertyValue BoolFromText(LPCSTR text) const;
    // Repaints the row.
    void Redraw();

    std::string m_name;
    std::string m_description;
    DWORD_PTR m_data = 0;
    PropertyValue m_value;
    std::vector<std::string> m_options;
    DWORD m_flags = 0;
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
    // Deletes the property and clears the pointer; FALSE when the grid has no such property.
    BOOL DeleteProperty(CMFCPropertyGridProperty*& property, BOOL redraw = TRUE,
                        BOOL adjustLayout = TRUE);
    void RemoveAll();
    int GetPropertyCount() const { return static_cast<int>(m_properties.size()); }
    CMFCPropertyGridProperty* GetProperty(int index) const;
    CMFCPropertyGridProperty* FindItemByData(DWORD_PTR data) const;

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
    // Places the rows (and a running in-place edit) for the current width.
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
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnSetFocus(CWnd* oldWindow);
    void OnKillFocus(CWnd* newWindow);
    UINT OnGetDlgCode();
    LRESULT OnCheckInPlaceFocus(WPARAM wParam, LPARAM lParam);

protected:
    int MeasureRowHeight();
    void DrawRow(CDC* dc, CMFCPropertyGridProperty* property);
    void RedrawProperty(CMFCPropertyGridProperty* property);
    // Ends the in-place edit once the focus has left the grid, its editor and its open list.
    void EndEditIfFocusLeft();

    std::vector<CMFCPropertyGridProperty*> m_properties;
    CMFCPropertyGridProperty* m_selected = nullptr;
    std::string m_trueLabel = "True";
    std::string m_falseLabel = "False";
    int m_rowHeight = 0;
    int m_leftColumnWidth = 0;
    bool m_leftColumnSet = false;
    bool m_ending = false;

    friend class CMFCPropertyGridProperty;
};
