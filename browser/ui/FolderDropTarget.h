// The drop target of one folder: it accepts a file list over the folder and copies or moves the
// files into it through RunFileOperation, telling the file list and the folder tree what
// changed.
#pragma once

#include "core/ScopeGuard.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinOle.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>

// The drop effect of a key state: Ctrl alone copies, no modifier or Shift alone moves, any other
// combination of Ctrl, Shift and Alt does nothing.
DWORD DropEffectOfKeyState(DWORD keyState);

// Drags a data object: DoDragDrop with the source given, or with a new CFileDropSource over the
// object when none is (E_OUTOFMEMORY when it cannot be made), released afterwards; the result of
// DoDragDrop.
[[nodiscard]] HRESULT DoFileDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects,
                                     DWORD* effect);

class CFolderDropTarget : public CComObjectBase<ComInterface<IDropTarget, &IID_IDropTarget>> {
public:
    // A target for the folder with one reference. The catalogue (or none) is kept in step; the
    // owner window (the folder tree) hears of changed folders, the list window of a drop (its
    // top-level owner parents the operation); with reload the list shows the folder or the
    // moved files and is reloaded after a drop. Null without memory.
    static CFolderDropTarget* Create(const char* folder, sqlite3* catalog, HWND owner, HWND list,
                                     BOOL reload);

    // Holds the data object and finds the allowed effects: nothing on a CD-ROM or for lists
    // whose paths all are the folder, a folder above it or entries directly in it (by device and
    // inode); copy, and move unless the paths lie on a CD-ROM, otherwise. The paths are looked at
    // for about 100 ms at most. E_UNEXPECTED while a drag is held or for a folder on no volume.
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    // The key state's effect within the allowed effects.
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragLeave() override;
    // Copies (Ctrl) or moves the files into the folder; the effect carried out. S_OK, or a
    // failure when the operation failed (E_ABORT when the user cancelled).
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

    DWORD GetAllowedEffects() const { return m_allowed; }
    uint32_t GetFoldersHandled() const { return m_folders; }
    uint32_t GetFilesHandled() const { return m_files; }
    // The result of the last drop's operation.
    uint32_t GetLastResult() const { return m_lastResult; }

    // How long DragEnter looks at the paths of a list at most.
    static constexpr ULONGLONG kEnterTimeLimit = 100;

protected:
    CFolderDropTarget() = default;
    virtual ~CFolderDropTarget();

private:
    std::unique_ptr<char, FreeDeleter> m_path;
    sqlite3* m_catalog = nullptr;
    HWND m_owner = nullptr;
    HWND m_list = nullptr;
    BOOL m_reload = FALSE;
    IDataObject* m_data = nullptr;
    DWORD m_allowed = DROPEFFECT_NONE;
    uint32_t m_folders = 0;
    uint32_t m_files = 0;
    uint32_t m_lastResult = 0;
};

// The CF_HDROP list of a data object read where it lies, for as long as this object holds it:
// a look through 100,000 paths need not copy megabytes first.
class CDropFilePaths {
public:
    CDropFilePaths() = default;
    ~CDropFilePaths();
    CDropFilePaths(const CDropFilePaths&) = delete;
    CDropFilePaths& operator=(const CDropFilePaths&) = delete;

    // S_OK, the data object's failure, or E_FAIL when the block is no file list.
    [[nodiscard]] HRESULT Read(IDataObject* data);
    // The paths (NUL-terminated, then one more NUL) once read, else null.
    const char* List() const { return m_list; }

private:
    STGMEDIUM m_medium = {};
    bool m_locked = false;
    const char* m_list = nullptr;
    std::unique_ptr<char, FreeDeleter> m_made;
};

// The CF_HDROP list of a data object: the paths (NUL-terminated, then one more NUL) in text,
// which holds them; S_OK, the data object's failure, or E_FAIL when the block is no file list.
[[nodiscard]] HRESULT GetDropFilePaths(IDataObject* data, std::string& paths);
