// What the browser asks of the layers above it: the folder controller of an archive, which reads
// the archive through the viewers' archive client. The application sets the calls when it starts;
// until then an archive does not open as a folder (CreateFolderController has no such kind).
#pragma once

class CFolderController;

struct BrowserHostCalls {
    // A new unattached controller of a folder inside an archive (FOLDER_CONTROLLER_ARCHIVE);
    // null without memory.
    CFolderController* (*newArchiveFolderController)() = nullptr;
};

BrowserHostCalls& GetBrowserHostCalls();
