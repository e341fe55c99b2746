#include "app/ui/ImagoroDoc.h"

#include "app/ui/ImagoroApp.h"

#include <sys/stat.h>

IMPLEMENT_DYNCREATE(CImagoroDoc, CDocument)

BOOL CImagoroDoc::OnNewDocument() {
    return CDocument::OnNewDocument();
}

BOOL CImagoroDoc::OnOpenDocument(LPCSTR path) {
    struct stat info;
    if (path == nullptr || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return FALSE;
    SetPathName(path);
    if (CImagoroApp* app = GetImagoroApp())
        app->Note(std::string("open ") + path +
                  (app->m_chosenOpenFormat != nullptr
                       ? std::string(" as ") + app->m_chosenOpenFormat
                       : std::string()));
    return TRUE;
}
