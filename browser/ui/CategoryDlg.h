// The dialog that names a new category or edits a category's name and icon, with its combo box
// of the organizer's category icons.
#pragma once

#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "ui/controls/NumericEditCtrl.h"

// The combo box of category icons: its entries are the icons from the first one shown on, each
// entry's data its position.
class CCategoryIconCombo : public CComboBox {
public:
    void SetIcons(HIMAGELIST icons, int firstIcon, int count, int width, int height);
    void MeasureItem(MEASUREITEMSTRUCT* measure);
    void DrawItem(DRAWITEMSTRUCT* draw);
    int GetIconCount() const { return m_count; }

private:
    HIMAGELIST m_icons = nullptr;
    int m_firstIcon = 6;
    int m_count = 0;
    int m_width = 16;
    int m_height = 16;
};

class CCategoryDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // mode 1: a new category, 0: a category's properties. An empty or missing name becomes
    // "Category"; names keep at most 259 characters.
    CCategoryDlg(HIMAGELIST icons, int icon, const char* name, int mode, CWnd* parent);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    int GetIcon() const { return m_icon; }
    const char* GetName() const { return m_name; }
    CCategoryIconCombo& Combo() { return m_combo; }

    static constexpr int kMaxName = 259;

protected:
    void OnNameChange();

private:
    CCategoryIconCombo m_combo;
    CCharFilterEditCtrl m_edit;
    HIMAGELIST m_icons;
    int m_icon;
    char m_name[kMaxName + 1] = "";
    int m_mode;
};
