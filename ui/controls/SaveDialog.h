// The Save As dialog: a file dialog whose typed extension follows the chosen file type, when
// the type changes and when the name is confirmed.
#pragma once

#include "core/StringList.h"
#include "platform/framework/CommonDialogs.h"

#include <string>

class CSaveDialog : public CFileDialog {
    DECLARE_DYNAMIC(CSaveDialog)
public:
    explicit CSaveDialog(CWnd* parent = nullptr);

    // (description, patterns) pairs; its buffer is also the dialog's filter string. Set by the
    // owner before the run; not owned.
    StringList* m_filterList = nullptr;

protected:
    BOOL OnFileNameOK() override;
    void OnTypeChange() override;
};

// The extension check shared by both handlers: when the name's extension is not one of the
// pattern's entries (case ignored), the pattern's first extension is put in its place (a '.'
// added first when missing), as far as 260 characters allow. True when the name was changed.
bool FitExtensionToPattern(std::string& name, const char* pattern);

// The Save As dialog for one filter made of two strings of the resource library, with a title
// string; the typed extension follows the type. 1 when the user chose a file (its path in the
// buffer), else 0.
[[nodiscard]] int PromptSaveFileName(char* path, int size, UINT filterNameId, UINT filterPatternId,
                                     UINT titleId, CWnd* parent);
