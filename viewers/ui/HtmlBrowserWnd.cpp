/*
 * Hosts a Qt text browser in a framework window and answers its requests for content. Navigate
 * first reads the page to learn whether it can be shown, then gives its address to the browser,
 * which asks loadResource for the page again and for what the page refers to. Both ways lead
 * through ReadHtmlResource, which decides what may be read. The window must exist before Navigate,
 * because OnCreate makes the browser.
 */
#include "viewers/ui/HtmlBrowserWnd.h"

#include "core/FileByteStream.h"
#include "platform/framework/QtWidgetHost.h"
#include "viewers/ui/DocumentViewInput.h"
#include "viewers/ui/PictureImage.h"

#include <QImage>
#include <QTextBrowser>
#include <QUrl>

#include <sys/stat.h>

namespace {

const char kHtmlBrowserClass[] = "orvalixHtmlBrowser";

// The page's browser: every resource goes through ReadHtmlResource; what it refuses is answered
// with nothing.
class CPageBrowser : public QTextBrowser {
public:
    CPageBrowser() {
        // A followed link opens in this browser, and so passes through loadResource, instead of
        // being handed to the desktop.
        setOpenExternalLinks(false);
        setOpenLinks(true);
        setUndoRedoEnabled(false);
    }

    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        std::string data;
        // An empty answer, never a null one: the document would otherwise look for the
        // resource on its own.
        if (!ReadHtmlResource(url.toString().toStdString(), &data))
            return QVariant(QByteArray());
        if (type == QTextDocument::ImageResource) {
            DocumentPicture picture;
            if (!DecodeDocumentPicture(data.data(), data.size(), &picture))
                return QVariant(QByteArray());
            // The rows are packed without padding, so the stride is given: 10 pixels take 30
            // bytes, not 32. This QImage only borrows the pixels, and the copy outlives the local
            // picture.
            return QVariant(QImage(picture.pixels.data(), picture.width, picture.height,
                                   picture.width * 3, QImage::Format_BGR888)
                                .copy());
        }
        return QVariant(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    }
};

} // namespace

bool ReadHtmlResource(const std::string& address, std::string* data) {
    data->clear();
    const QUrl url(QString::fromStdString(address));
    std::string path;
    // A plain path is used literally, while a "file:" address has its escapes decoded. A relative
    // name must already be resolved by the caller, or it is refused.
    if (url.scheme().isEmpty() && !address.empty() && address[0] == '/')
        path = address;
    else if (url.isLocalFile())
        path = url.toLocalFile().toStdString();
    else
        return false;
    struct stat facts;
    // This comes before the open, which could itself block on a pipe. A file of exactly the limit
    // passes.
    if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < 0 ||
        facts.st_size > HTML_MAX_RESOURCE)
        return false;
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        return false;
    // The file may have changed since: no more than the limit is taken, and what arrives counts.
    const int64_t length = stream.GetLength64();
    if (length < 0 || length > HTML_MAX_RESOURCE)
        return false;
    data->resize(static_cast<size_t>(length));
    const uint32_t got = length > 0 ? stream.Read(data->data(), static_cast<uint32_t>(length)) : 0;
    // A short read leaves just the bytes that arrived and still succeeds, as does an empty file.
    data->resize(got);
    return true;
}

BEGIN_MESSAGE_MAP(CHtmlBrowserWnd, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

CHtmlBrowserWnd::CHtmlBrowserWnd() = default;

CHtmlBrowserWnd::~CHtmlBrowserWnd() {
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CHtmlBrowserWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(ViewerWindowClass(kHtmlBrowserClass, IDC_ARROW), "", style, rect, parent,
                        id);
}

int CHtmlBrowserWnd::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    m_browser = static_cast<QTextBrowser*>(HostQtWidget(m_hWnd, new CPageBrowser));
    // Returning -1 makes the window's creation fail, so no window stays without its browser.
    return m_browser != nullptr ? 0 : -1;
}

HRESULT CHtmlBrowserWnd::Navigate(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return E_INVALIDARG;
    if (m_browser == nullptr)
        return E_FAIL;
    std::string page;
    const QUrl url = QUrl::fromLocalFile(QString::fromUtf8(path));
    // The bytes are dropped: this read is only a test, since setSource returns no result.
    if (!ReadHtmlResource(url.toString().toStdString(), &page))
        return E_FAIL;
    m_browser->setSource(url, QTextDocument::HtmlResource);
    return S_OK;
}
