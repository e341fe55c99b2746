#include "ui/controls/SaveDialog.h"

#include "core/PathHelpers.h"
#include "core/ui/DialogHelpers.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CSaveDialog, CFileDialog)

namespace {

constexpr size_t kNameBuffer = 260;

// The pattern of the chosen type, or null.
const char* ChosenPattern(const StringList* list, DWORD filterIndex) {
    if (list == nullptr || filterIndex < 1)
        return nullptr;
    const char* pattern = list->GetAt(static_cast<int32_t>((filterIndex - 1) * 2 + 1));
    return pattern != nullptr && *pattern != '\0' ? pattern : nullptr;
}

} // namespace

bool FitExtensionToPattern(std::string& name, const char* pattern) {
    if (pattern == nullptr)
        return false;
    size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (!extension.empty() && FindInExtensionList(pattern, extension.c_str()) >= 0)
        return false;
    char first[kNameBuffer];
    // The buffer ends in a NUL either way; no real extension is too long for it.
    (void)CopyFirstListItem(first, sizeof first, pattern);
    const char* wanted = std::strlen(first) >= 2 ? first + 2 : first; // after the leading "*."
    std::string changed = name;
    if (dot == std::string::npos || !extension.empty()) {
        if (dot == std::string::npos) {
            if (changed.size() + 1 < kNameBuffer)
                changed.push_back('.');
            dot = changed.size() - 1;
        }
        changed.resize(dot + 1);
    }
    // The extension goes in as far as the buffer allows.
    size_t room = kNameBuffer - 1 > changed.size() ? kNameBuffer - 1 - changed.size() : 0;
    changed.append(wanted, std::min(room, std::strlen(wanted)));
    if (changed == name)
        return false;
    name = changed;
    return true;
}

CSaveDialog::CSaveDialog(CWnd* parent)
    : CFileDialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr,
                  parent) {}

BOOL CSaveDialog::OnFileNameOK() {
    std::string path = m_ofn.lpstrFile != nullptr ? m_ofn.lpstrFile : "";
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > kNameBuffer - 1)
        name.resize(kNameBuffer - 1);
    const char* pattern = ChosenPattern(m_filterList, m_ofn.nFilterIndex);
    if (name.empty() || pattern == nullptr)
        return FALSE;
    if (!FitExtensionToPattern(name, pattern))
        return FALSE;
    // The corrected name stays in the box for the user to confirm again, in the folder the user
    // chose: a name typed with another folder than the one shown keeps that folder.
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    SetControlText(edt1, (folder + name).c_str());
    return TRUE;
}

void CSaveDialog::OnTypeChange() {
    std::string name = GetFileNameBoxText();
    if (name.size() > kNameBuffer)
        name.resize(kNameBuffer);
    const char* pattern = ChosenPattern(m_filterList, m_ofn.nFilterIndex);
    if (name.empty() || pattern == nullptr)
        return;
    if (FitExtensionToPattern(name, pattern))
        SetControlText(edt1, name.c_str());
}

int PromptSaveFileName(char* path, int size, UINT filterNameId, UINT filterPatternId, UINT titleId,
                       CWnd* parent) {
    StringList list;
    list.Init(1024, 10);
    CSaveDialog dialog(parent);
    dialog.m_ofn.Flags |= OFN_PATHMUSTEXIST;
    dialog.m_filterList = &list;
    return RunFileDialog(path, size, &list, filterNameId, filterPatternId, titleId, &dialog);
}
