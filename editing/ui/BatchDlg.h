// What batch rename and batch file times share: the folder, the file filter with its recent
// texts, and the list of the folder's files from which the user removes rows before applying.
#pragma once

#include "core/StringList.h"
#include "editing/ui/BatchRename.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"

#include <string>
#include <vector>

// The batch tools' last source folder, shared by every batch tool until the program ends.
std::string& BatchLastSourceFolder();
// The recent filter texts of batch rename and file times, most recent first, at most 20.
std::vector<std::string>& BatchRecentFilters();
// Puts text first in the recent filters: an equal text (case ignored) elsewhere goes, the list
// keeps 19 others. An empty text changes nothing.
void RememberBatchFilter(const std::string& text);

// Formats a count string (its "%s" or "%d" takes the count) with count.
std::string FormatCountString(UINT stringId, int count);

// A list of a folder's files, one row each, the name its text and the file's attributes its
// item data. The Delete key removes the selected rows; then the parent's OK is enabled exactly
// while rows remain, the count control shows the count string and, when asked, the parent hears
// UM_FILE_COUNT_CHANGED.
class CBatchNameListCtrl : public CListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    // Appends one row per file of the folder (no folders, none with an attribute of skipMask)
    // matching patterns (none: every file); the row count.
    int FillFromFolder(const char* folder, const StringList* patterns, DWORD skipMask);
    // Every row's text (at most 259 bytes each) into names, in row order.
    void CollectNames(StringList* names) const;

    int m_notify = 0;
    int m_countStringId = -1;
    int m_countControlId = -1;

protected:
    void PreSubclassWindow() override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    // Shows the count string with count in the parent's count control.
    void ShowCount(int count);
    // (client width - vertical scroll bar - 1) / columns.
    int ColumnWidth(int columns) const;
};

class CBatchDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CBatchDlg(UINT templateId, CWnd* parent);

    // Refills the list from the folder.
    virtual void RefreshList() {}

    const std::string& Folder() const { return m_folder; }
    const StringList& Patterns() const { return m_patterns; }

protected:
    BOOL OnInitDialog() override;
    // What command 8 remembers beyond the folder and the filter.
    virtual void RememberSettings() {}
    void OnBrowse();
    void OnFilterEdit();
    void OnFilterSelect();
    void OnCloseCommand();
    void ParseFilter(const std::string& text);
    // Runs callback over m_names in the folder. With a catalogue that has the folder, the
    // context's catalogue and folder fields are set and the batch is one transaction, held under
    // the catalogue's lock from the folder's lookup to the commit.
    void RunOverNames(BatchFileCallback callback, void* context, sqlite3** catalogField,
                      int64_t* folderField);

    std::string m_folder;
    StringList m_names;
    StringList m_patterns;
};
