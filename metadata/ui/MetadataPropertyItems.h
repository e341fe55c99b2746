// The rows of the Exif and IPTC grids that are not typed: a date and time picked in a dialog, an
// IPTC code chosen from a fixed list. Both show their value in a read-only in-place edit, so that
// only the row's button or list changes it.
#pragma once

#include "platform/framework/PropertyGrid.h"
#include "platform/framework/StdControls.h"

// The in-place editor of the date and option rows: it takes no typing and keeps the window
// colour of an editable field rather than the grey of a read-only one.
class CReadOnlyInPlaceEdit : public CEdit {
    DECLARE_DYNAMIC(CReadOnlyInPlaceEdit)
    DECLARE_MESSAGE_MAP()
public:
    CReadOnlyInPlaceEdit() = default;
    // Destroys the window.
    ~CReadOnlyInPlaceEdit() override;

    // The colour the edit asks its parent for, answered by the edit itself.
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);
};

// A date and time row: the time is kept as UTC with a valid flag and shown as local time
// ("YYYY-MM-DD hh:mm:ss"); the button opens the date and time dialog.
class CMetaDateTimeProp : public CMFCPropertyGridProperty {
    DECLARE_DYNAMIC(CMetaDateTimeProp)
public:
    // An empty row with its button and no time.
    explicit CMetaDateTimeProp(LPCSTR name);
    ~CMetaDateTimeProp() override;

    CWnd* CreateInPlaceEdit(CRect rect, BOOL& defaultFormat) override;
    // The dialog starts at the stored time, or at now without one; OK stores its time and shows
    // it, Cancel changes nothing.
    void OnClickButton(CPoint point) override;
    // A value without text (empty, or no text at all) clears the stored time.
    void SetValue(const PropertyValue& value) override;
    using CMFCPropertyGridProperty::SetValue;
    const PropertyValue& GetValue() const override { return CMFCPropertyGridProperty::GetValue(); }

    BOOL IsTimeValid() const { return m_valid; }
    // The stored time, UTC; meaningful only while IsTimeValid.
    const SYSTEMTIME& GetTime() const { return m_time; }
    // Stores a UTC time as it is, without touching the row's text (the grids set both).
    void SetTime(const SYSTEMTIME& utc, BOOL valid) {
        m_time = utc;
        m_valid = valid != FALSE ? TRUE : FALSE;
    }

private:
    BOOL m_valid = FALSE;
    SYSTEMTIME m_time = {};
};

// An IPTC code chosen from the row's options; the last option stands for no value. The item
// data holds the chosen option's index, -1 when none is chosen.
class CIptcOptionProperty : public CMFCPropertyGridProperty {
    DECLARE_DYNAMIC(CIptcOptionProperty)
public:
    // An empty row; the grid adds the options, sets the none index and item data -1 and turns
    // AllowEdit off.
    explicit CIptcOptionProperty(LPCSTR name);
    ~CIptcOptionProperty() override;

    CWnd* CreateInPlaceEdit(CRect rect, BOOL& defaultFormat) override;
    // A choice shows the option's text (empty for the none option) and becomes the item data.
    void OnSelectCombo() override;
    const PropertyValue& GetValue() const override { return CMFCPropertyGridProperty::GetValue(); }

    int GetNoneIndex() const { return m_noneIndex; }
    void SetNoneIndex(int index) { m_noneIndex = index; }

private:
    int m_noneIndex = -1;
};
