// What the Exif and IPTC grids of the properties pane share: the look of their fixed groups, the
// building of their rows once, and the context menu 290, whose commands go to the grids' holder
// with the grid's number.
#pragma once

#include "metadata/ui/MetadataGridOwner.h"
#include "platform/framework/PropertyGrid.h"

#include <string>

class CMetadataGridCtrl : public CMFCPropertyGridCtrl {
    DECLARE_DYNAMIC(CMetadataGridCtrl)
    DECLARE_MESSAGE_MAP()
public:
    ~CMetadataGridCtrl() override;
    CMetadataGridCtrl(const CMetadataGridCtrl&) = delete;
    CMetadataGridCtrl& operator=(const CMetadataGridCtrl&) = delete;

    // Where the context menu's commands go (the pane).
    void SetMetadataOwner(CMetadataGridOwner* owner) { m_owner = owner; }
    CMetadataGridOwner* GetMetadataOwner() const { return m_owner; }

    // Creates the groups and rows once; FALSE without a window or when memory runs out.
    [[nodiscard]] BOOL BuildRows();
    BOOL IsBuilt() const { return m_built ? TRUE : FALSE; }

    // Shows menu 290 when the request is the grid's own; a request from the keyboard (the point
    // -1, -1) shows it below the selected row.
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    void OnMetadataCommand(UINT id);
    // The commands apply only to a JPEG or TIFF file on show.
    void OnUpdateMetadataCommand(CCmdUI* cmdUI);

protected:
    // gridNumber: the number the commands carry (kMetadataGridExif, kMetadataGridIptc).
    explicit CMetadataGridCtrl(int gridNumber);
    // A group's or row's name from the resource library; empty when it has none.
    static std::string LoadRowText(UINT id);
    // Adds the groups and their rows, keeping what the grid needs of them; throws
    // std::bad_alloc when memory runs out.
    virtual void AddRows() = 0;
    // After a failed AddRows the grid is emptied: the rows it kept are gone.
    virtual void ForgetRows() = 0;

private:
    const int m_gridNumber;
    CMetadataGridOwner* m_owner = nullptr;
    bool m_built = false;
};
