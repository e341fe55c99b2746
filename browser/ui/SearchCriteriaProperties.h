// The search pane's properties whose button edits the value in a dialog: the folders to search,
// the size, a date and the attributes. Their values are texts the user may also type; the
// Search command parses them.
#pragma once

#include "platform/framework/PropertyGrid.h"

// A property with a button whose dialog's result becomes the value, shown at once in the
// in-place edit as well; the focus then goes back to the edit, or to the grid.
class CCriteriaButtonProperty : public CMFCPropertyGridProperty {
public:
    CCriteriaButtonProperty(LPCSTR name, LPCSTR value);

protected:
    // The dialog's answer: the value's new text, applied after the dialog.
    void ApplyButtonResult(const std::string* newValue);
};

class CSelectFolderProperty : public CCriteriaButtonProperty {
public:
    using CCriteriaButtonProperty::CCriteriaButtonProperty;
    // The folder picker, starting at the value's first folder; a chosen folder replaces the
    // whole value.
    void OnClickButton(CPoint point) override;
};

class CFileSizeProperty : public CCriteriaButtonProperty {
public:
    using CCriteriaButtonProperty::CCriteriaButtonProperty;
    void OnClickButton(CPoint point) override;
};

class CFileDateProperty : public CCriteriaButtonProperty {
public:
    // label: the string that names the time in the dialog.
    CFileDateProperty(LPCSTR name, LPCSTR value, UINT label);
    void OnClickButton(CPoint point) override;
    UINT GetLabel() const { return m_label; }

private:
    UINT m_label;
};

class CFileAttributesProperty : public CCriteriaButtonProperty {
public:
    using CCriteriaButtonProperty::CCriteriaButtonProperty;
    // The dialog shows the required set first.
    void OnClickButton(CPoint point) override;
};
