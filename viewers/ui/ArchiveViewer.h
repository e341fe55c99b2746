// The preview's viewer of an archive: the list of the archive's root folder, in which the user
// can walk the folders, sort, and extract.
#pragma once

#include "core/FileType.h"
#include "platform/framework/WinUser.h"
#include "viewers/ui/ContentViewer.h"

#include <memory>

class CByteStream;
class CArchiveListCtrl;

class CArchiveViewer : public CContentViewer {
public:
    // Takes the opened stream of the archive and its kind (1000 + the format's row).
    CArchiveViewer(std::unique_ptr<CByteStream> stream, FileType type);

    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;
    // Creates the list in the host (once) and starts to open the archive over the stream, which
    // stays the viewer's: its root folder shows once its tree has been read. An archive that
    // does not open then takes the list away, and the host shows its own background, as for a
    // file no viewer can show. E_FAIL when the list cannot be made.
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    const char* GetFilePath() override;

    CArchiveListCtrl* GetList() const { return m_list.get(); }

protected:
    ~CArchiveViewer() override;

private:
    // The host as the preview shows a file that cannot be shown: no list, its own background,
    // no properties.
    void ShowNothing();

    std::unique_ptr<CByteStream> m_stream;
    FileType m_type;
    HWND m_host = nullptr;
    std::unique_ptr<CArchiveListCtrl> m_list;
};
