// The archive windows' tests: archives of a small sample tree made by the archivers, and an
// archive list inside a plain host window.
#pragma once

#include "core/ByteStream.h"
#include "platform/framework/Wnd.h"
#include "viewers/ui/ArchiveListCtrl.h"

#include <memory>
#include <string>
#include <vector>

// The sample tree (photos/a.jpg, photos/2021/b.png, photos/2021/empty/, docs/notes.txt,
// zero.bin, top.txt) packed by a shell line that writes $OUT inside the tree's folder.
std::string MakeSampleArchive(const std::string& packLine, const std::string& extension,
                              std::string* tree = nullptr);

// A shown host with an archive list over the archive, opened as the preview opens it; the list
// shows its root once the opening has ended.
struct ArchiveListWindow {
    explicit ArchiveListWindow(const std::string& archive);
    ~ArchiveListWindow();
    ArchiveListWindow(const ArchiveListWindow&) = delete;
    ArchiveListWindow& operator=(const ArchiveListWindow&) = delete;

    // The texts of a column, row by row.
    std::vector<std::string> Column(int column) const;
    int RowOf(const std::string& name) const;
    // Selects (and focuses) exactly these rows.
    void Select(const std::vector<int>& rows);
    void Notify(UINT code, int row = -1, int column = 0);

    CWnd host;
    // The archive's stream, which the list reads and does not own.
    std::unique_ptr<CByteStream> stream;
    std::unique_ptr<CArchiveListCtrl> list;
    HRESULT opened = E_FAIL;
};
