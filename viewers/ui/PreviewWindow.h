// The centre pane of browse mode: it shows the file list's selected item through a content
// viewer, with the playback strip along its bottom for media and animations.
#pragma once

#include "platform/framework/Wnd.h"
#include "platform/win32/WinResult.h"
#include "viewers/ui/PlaybackCtrl.h"

#include <cstdint>

class CContentViewer;
struct FileListItem;

constexpr UINT ID_PREVIEW_WINDOW = 0xEA22;
constexpr UINT ID_PLAYBACK_STRIP = 100;

class CPreviewWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CPreviewWnd();
    ~CPreviewWnd() override;

    [[nodiscard]] BOOL Create(CWnd* parent, DWORD style, UINT id);
    // Shows the item through a new viewer; TRUE when one shows it. A viewer that cannot be made,
    // attached or started leaves the preview empty, silently.
    [[nodiscard]] BOOL ShowItem(FileListItem* item, BOOL notifyProperties);
    void SetBareLayout(BOOL bare);
    [[nodiscard]] BOOL Play();
    [[nodiscard]] BOOL Pause();
    uint32_t SavePlayState();
    void RestorePlayState();
    // The frame sets it after creation: the target of the item commands.
    void SetFileList(HWND list) { m_list = list; }

    CContentViewer* GetViewer() const { return m_viewer; }
    FileListItem* GetItem() const { return m_item; }
    CPlaybackCtrl& GetPlaybackStrip() { return m_strip; }
    bool PaintsBackground() const { return m_paintBackground; }
    bool IsBare() const { return m_bare; }
    // Commands the preview does not handle go on to the picture window of its viewer (rotation,
    // fit and enlarging).
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // The picture window of the viewer on show, or null.
    CWnd* GetPictureWindow() const;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnTimer(UINT_PTR id);
    LRESULT OnMediaEvent(WPARAM wParam, LPARAM lParam);
    LRESULT OnMediaState(WPARAM wParam, LPARAM lParam);
    LRESULT OnPlaybackCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnViewerChosen(WPARAM wParam, LPARAM lParam);
    void OnPreviousItem();
    void OnNextItem();
    void OnUpdateItemCommand(CCmdUI* cmdUI);
    void OnUpdateZoomBox(CCmdUI* cmdUI);

private:
    void ReleaseViewer();
    // The show of a viewer just made (made: the factory's result), from its Attach on.
    [[nodiscard]] BOOL ShowViewer(HRESULT made, CContentViewer* viewer, FileListItem* item,
                                  BOOL notifyProperties);
    void ShowStrip(bool show);
    void PositionFollowsViewer();
    void SendKeyToList(UINT key);

    HWND m_list = nullptr;
    CContentViewer* m_viewer = nullptr;
    CPlaybackCtrl m_strip;
    bool m_paintBackground = true;
    bool m_bare = false;
    uint32_t m_savedPlayState = 0;
    FileListItem* m_item = nullptr;
    // Whether the item shown last told the properties pane: the viewer a text test chooses for
    // it tells it again.
    bool m_notifyWhenChosen = false;
};
