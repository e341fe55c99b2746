// The common dialogs over Qt's dialogs: open and save with filter strings and a filter index,
// the colour dialog and the folder picker. Scripts in tests act on them through the same
// operations a person's clicks perform (the file-name box, the type list, OK and Cancel).
#pragma once

#include "platform/framework/Wnd.h"
#include "platform/win32/WinResult.h"

#include <memory>
#include <string>

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// Control ids of the file dialog: the file-name box and the list of types.
constexpr int edt1 = 0x480;
constexpr int cmb1 = 0x470;

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter; // (description, patterns) pairs, NUL-separated, ending in two NULs
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based
    LPSTR lpstrFile;    // in: the initial name; out: the chosen path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
};

class FileDialogWidget;

class CFileDialog : public CWnd {
    DECLARE_DYNAMIC(CFileDialog)
public:
    // filter: "description|patterns|...|" pairs, or null (the caller may fill m_ofn.lpstrFilter).
    explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension = nullptr,
                         LPCSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         LPCSTR filter = nullptr, CWnd* parent = nullptr);
    ~CFileDialog() override;

    virtual INT_PTR DoModal();
    std::string GetPathName() const;
    std::string GetFileName() const;

    // What a person does in the dialog, for scripts and the dialog's own widgets.
    void SetFileNameBoxText(LPCSTR text);
    std::string GetFileNameBoxText() const;
    // Chooses entry index (1-based) of the type list; the dialog then calls OnTypeChange.
    void SelectFilter(DWORD index);
    // Confirms the name: the checks the flags ask for, OnFileNameOK, the overwrite question;
    // TRUE when the dialog ended with IDOK.
    BOOL PressOK();
    void PressCancel();
    // The folder the dialog shows.
    void SetFolder(LPCSTR folder);
    std::string GetFolder() const;

    OPENFILENAME m_ofn = {};
    BOOL m_bOpenFileDialog;

protected:
    // TRUE keeps the dialog open (the name was refused).
    virtual BOOL OnFileNameOK();
    virtual void OnTypeChange();
    // Sets a control's text: edt1 is the file-name box.
    void SetControlText(int id, LPCSTR text);

private:
    friend class FileDialogWidget;
    void TypeChanged(DWORD index);
    std::string m_filterStorage;
    std::string m_fileStorage;
    std::string m_defaultExtension;
    FileDialogWidget* m_widget = nullptr;
};

constexpr DWORD CC_RGBINIT = 0x1;
constexpr DWORD CC_FULLOPEN = 0x2;

struct CHOOSECOLOR {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;
    DWORD Flags;
};

class QColorDialog;

class CColorDialog : public CWnd {
    DECLARE_DYNAMIC(CColorDialog)
public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
    virtual INT_PTR DoModal();
    COLORREF GetColor() const { return m_cc.rgbResult; }

    // What a person does in the dialog, for scripts.
    void SetCurrentColor(COLORREF color);
    COLORREF GetCurrentColor() const;
    void PressOK();
    void PressCancel();

    CHOOSECOLOR m_cc = {};

private:
    QColorDialog* m_widget = nullptr;
};

// The folder picker. An item id list here is a path.
struct ItemIdList;
typedef ItemIdList* LPITEMIDLIST;
typedef const ItemIdList* LPCITEMIDLIST;
typedef int (*BFFCALLBACK)(HWND window, UINT message, LPARAM lParam, LPARAM data);

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;

struct BROWSEINFO {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

// The shell's allocator of item id lists.
class IMalloc {
public:
    virtual void Free(void* memory) = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IMalloc() = default;
};

HRESULT SHGetMalloc(IMalloc** allocator);
// Shows the picker; the chosen folder as an item id list (freed with the allocator), or null.
LPITEMIDLIST SHBrowseForFolder(BROWSEINFO* info);
BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPSTR path);

class QFileDialog;

// The picker while it runs, as scripts see it (ModalRun::window of a MODAL_FOLDER_PICKER run).
class CFolderPickerRun : public CWnd {
    DECLARE_DYNAMIC(CFolderPickerRun)
public:
    void SetFolder(LPCSTR folder);
    std::string GetFolder() const;
    void PressOK();
    void PressCancel();
    QFileDialog* m_widget = nullptr;
};
