#include "app/ui/ErrorReport.h"

#include "browser/FileOperation.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "editing/ui/BatchLogDlg.h"
#include "platform/framework/WinApp.h"

int ReportError(uint32_t code) {
    // A reader stopped by the user's cancel key answers with its own code: as silent as a cancel.
    if (code == 0 || code == ERR_CANCELLED || code == ERR_READ_CANCELLED)
        return 0;
    return AfxMessageBox(LoadErrorMessage(code).c_str(), MB_OK);
}

int ReportFileReadError(const char* path, uint32_t code) {
    if (code == 0 || code == ERR_CANCELLED || code == ERR_READ_CANCELLED)
        return 0;
    const std::string text =
        FormatFileErrorText(path, nullptr, code, FILEOP_READ_FILE | FILEOP_NAME_FIRST);
    return AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
}

void ShowBatchLogDialog(const char* path, CWnd* parent) {
    CBatchLogDlg dialog(parent);
    if (dialog.LoadLogFile(path))
        dialog.DoModal();
}
