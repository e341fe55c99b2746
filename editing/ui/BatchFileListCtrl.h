// The list of a batch tool's source entries: one row per file or folder of a folder, from which
// the user takes entries away with the Delete key. What stays in it is what the tool works on.
#pragma once

#include "platform/framework/ImageList.h"
#include "platform/framework/StdControls.h"

#include <cstdint>
#include <string>

struct StringList;

// Sent by the list to its parent after Delete removed rows: wParam the new row count, lParam
// the list window.
constexpr UINT UM_FILE_COUNT_CHANGED = WM_USER + 12;

class CBatchFileListCtrl : public CListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    CBatchFileListCtrl() = default;
    CBatchFileListCtrl(const CBatchFileListCtrl&) = delete;
    CBatchFileListCtrl& operator=(const CBatchFileListCtrl&) = delete;

    // Appends one row per entry of the folder (name; picture 0 for a folder, 1 for a file; the
    // entry's attributes as item data), skipping entries with an attribute of skipMask and files
    // that no pattern takes. The row count afterwards.
    [[nodiscard]] int FillFromFolder(const char* folder, const StringList* patterns,
                                     DWORD skipMask);

    // 0: the parent is not told of deletions.
    int32_t m_notify = 0;
    // The string (one "%s" for the count) and the control that show the row count after a
    // deletion; -1 for none.
    int32_t m_countStringId = -1;
    int32_t m_countControlId = -1;

protected:
    void PreSubclassWindow() override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags);

private:
    void DeleteSelectedRows();
    CImageList m_images;
};

// The text of a count string with the count as decimal text, at most 127 characters; empty
// when the string does not load.
std::string FormatCountText(UINT stringId, int count);
