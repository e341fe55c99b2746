// The system icon list (template 174, command 32897): the icons of the system image list, large
// or small, one of which can be saved as a picture or as an icon file.
#pragma once

#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"

class CIconListDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CIconListDlg(CWnd* parent = nullptr);

    // Shows the small (TRUE) or large system icons. Nothing unless the list view shares its
    // image lists, so that it never destroys the system's.
    void FillIconList(BOOL small);

protected:
    BOOL OnInitDialog() override;
    void OnSizeChange();
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnItemChanged(NMHDR* header, LRESULT* result);
    void OnSavePicture();
    void OnSaveIcon();
    void EnableSaveButtons(BOOL enable);
    int SelectedIcon() const;
};
