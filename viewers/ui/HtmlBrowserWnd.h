// The window of the web-page viewer: a read-only browser over Qt's text browser. Its page and
// everything the page refers to come from local files only: no scripts run, nothing is fetched
// from the network, and only regular files are read, up to a size.
#pragma once

#include "platform/framework/Wnd.h"
#include "platform/win32/WinResult.h"

#include <cstdint>
#include <string>

class QTextBrowser;

// The most bytes a page or a picture may have to be read.
constexpr int64_t HTML_MAX_RESOURCE = int64_t{64} << 20;

// The bytes of a resource of a page: a local file (an absolute path, a "file:" address, or a
// name relative to the page's address). False for any other scheme, for what is not a regular
// file (a device or a pipe could block or never end), and for a file above the limit.
[[nodiscard]] bool ReadHtmlResource(const std::string& address, std::string* data);

class CHtmlBrowserWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CHtmlBrowserWnd();
    ~CHtmlBrowserWnd() override;

    [[nodiscard]] BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Shows the page of a local path. S_OK, E_INVALIDARG for no path, E_FAIL when the page
    // cannot be read or the window does not exist.
    [[nodiscard]] HRESULT Navigate(const char* path);
    // Stops nothing that runs on its own: the page is read when shown.
    void Stop() {}

    QTextBrowser* Browser() const { return m_browser; }

protected:
    int OnCreate(LPCREATESTRUCT create);

private:
    QTextBrowser* m_browser = nullptr;
};
