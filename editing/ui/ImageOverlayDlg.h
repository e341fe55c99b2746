// A list of picture files laid over an image (watermarks), each with its own placement; the
// caller turns the list into overlay items for its image after OK.
#pragma once

#include "core/ImagePtr.h"
#include "editing/OverlayImage.h"
#include "platform/framework/Dialog.h"

#include <memory>
#include <string>
#include <vector>

struct ImageOverlayEntry {
    OverlayItem placement{}; // no image; the opacity as a percentage
    ImagePtr image;          // the loaded file
    std::string path;
};

class CImageOverlayDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CImageOverlayDlg(CWnd* parent = nullptr);

    // One item per entry in list order (the caller frees them with FreeOverlayItems), each
    // image a copy in the target's colour model; with rotateNow a turned entry's image comes
    // turned already, its angle 0. 0, ERROR_INVALID_PARAMETER without out pointers, target or
    // entries, ERROR_NOT_ENOUGH_MEMORY without memory, or the first failing copy's or conversion's
    // code.
    int LoadOverlayImages(OverlayItem** items, int32_t* count, int rotateNow) const;

    // Adds the picture at path as the last entry, as the Add button does after its open dialog:
    // a file that cannot be read is reported and adds nothing. 0 or the error code.
    [[nodiscard]] uint32_t AddOverlayFile(const char* path);

    const std::vector<std::unique_ptr<ImageOverlayEntry>>& Entries() const { return m_entries; }

    int32_t m_keepValues = 0;
    const CRasterImage* m_targetImage = nullptr; // borrowed
    int32_t m_limit = 1;
    OverlayItem m_defaultPlacement;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnAdd();
    void OnRemove();
    void OnPlace();
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnItemChanged(NMHDR* header, LRESULT* result);

private:
    int SelectedRow() const;
    void UpdateButtons();

    std::vector<std::unique_ptr<ImageOverlayEntry>> m_entries;
};
