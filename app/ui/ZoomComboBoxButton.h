// The tool bar's zoom box: a drop-down combo box of common zoom steps that accepts typed
// percentages and shows the view's zoom whenever it does not have the focus. Zoom texts always
// use '.' as the decimal point, whatever the locale.
#pragma once

#include "platform/framework/FrameWnd.h"

#include <string>
#include <vector>

class CZoomComboBoxButton : public CMFCToolBarComboBoxButton {
    DECLARE_DYNCREATE(CZoomComboBoxButton)
public:
    CZoomComboBoxButton();
    CZoomComboBoxButton(UINT id, int image, int width);
    ~CZoomComboBoxButton() override;

    // The nine list entries, "1600.00%" down to "6.25%".
    void AddZoomItems();
    BOOL NotifyCommand(int notifyCode) override;
    void OnChangeParentWnd(CWnd* parent) override;
};

// Every living zoom box, copies the tool bar makes included.
extern std::vector<CZoomComboBoxButton*> ZoomComboInstances;

// Writes the text into every zoom box of the command that does not have the focus, choosing
// the list entry of the same text or none.
void SetZoomComboText(const char* text, UINT commandId);
// The first zoom box of the command that has the focus, or null.
CZoomComboBoxButton* FindActiveZoomCombo(UINT commandId);
// The zoom a zoom box of the command asks for: false when no box of the command has the focus;
// otherwise true, with *zoom set from the box's text (left alone when the text is no number).
[[nodiscard]] bool TakeZoomFromCombo(UINT commandId, float* zoom);

// "%.2f%%" of zoom x 100, with a '.' whatever the locale.
std::string FormatZoomText(float zoom);
// A percentage as typed or chosen: the text before the first '%', blanks and tabs around a
// decimal number with a '.'; false for an empty or other text.
[[nodiscard]] bool ParseZoomPercent(const std::string& text, double* percent);
