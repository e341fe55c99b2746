// The main frame's side of scanning: File > Select Source and File > Acquire, the pages the
// scanner hands over (the first into the document, every one into the scan folder), and the
// source manager's events. The frame owns it, hands it the scanner's messages, and answers what
// it asks through CScanHost.
#pragma once

#include "app/ui/TwainScanner.h"

class CImagoroDoc;

// What scanning asks of the frame it runs for.
class CScanHost {
public:
    // The frame's window: the owner of the source manager's dialogs, which gets the pages and
    // the source's events.
    virtual HWND GetScanWindow() const = 0;
    // The document the first page goes into, or null.
    virtual CImagoroDoc* GetActiveImageDocument() const = 0;

protected:
    ~CScanHost() = default;
};

class CFrameScan {
public:
    explicit CFrameScan(CScanHost& host) : m_host(host) {}
    CFrameScan(const CFrameScan&) = delete;
    CFrameScan& operator=(const CFrameScan&) = delete;

    void OnFileSelectSource();
    void OnFileAcquire();
    // UM_SCAN_FIRST_IMAGE and UM_SCAN_NEXT_IMAGE: lParam the packed DIB; 0 or the code, which
    // stops the pages still pending.
    LRESULT OnScanFirstImage(LPARAM lParam);
    LRESULT OnScanNextImage(LPARAM lParam);
    // WM_SCAN_SOURCE_EVENT, posted: handed to the scanner as the message filter would.
    void OnScanSourceEvent(WPARAM wParam, LPARAM lParam);
    // The source's events while it is enabled: TRUE when the message was the source's.
    BOOL PreTranslateMessage(MSG* message) { return m_scanner.PreTranslateMessage(message); }
    // Closes the scanner's source and its manager.
    void Close() { m_scanner.Close(); }
    CTwainScanner& Scanner() { return m_scanner; }

private:
    CScanHost& m_host;
    CTwainScanner m_scanner;
};
