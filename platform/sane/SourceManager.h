// The scanner source manager over SANE: the SANE library (libsane.so.1) is loaded when the
// program asks for the manager, so that a machine without it runs and only scanning says it is
// missing. The library runs in a helper process of ours (orvalix-sane, beside the executable),
// never in the program's own: see SaneHelper.h. Its entry point takes the manager's calls in
// their usual shape:
//   DAT_PARENT MSG_OPENDSM / MSG_CLOSEDSM       sane_init (no authorisation callback) / sane_exit
//   DAT_IDENTITY MSG_GETDEFAULT                 the device chosen last, else the first one
//   DAT_IDENTITY MSG_USERSELECT                 the device picker (IDD_SCAN_PICKER)
//   DAT_IDENTITY MSG_OPENDS / MSG_CLOSEDS       sane_open / sane_close
//   DAT_USERINTERFACE MSG_ENABLEDS / DISABLEDS  the source dialog (IDD_SCAN_SOURCE), whose Scan
//                                               and Close come back through DAT_EVENT as
//                                               MSG_XFERREADY and MSG_CLOSEDSREQ
//   DAT_CAPABILITY MSG_GET of ICAP_XFERMECH     native, the only mechanism
//   DAT_IMAGENATIVEXFER MSG_GET                 one page read into a packed DIB
//   DAT_PENDINGXFERS MSG_ENDXFER / MSG_RESET    the feeder's next page / sane_cancel
// The devices are listed once while the manager is open, so the default and the picker of one
// Select Source share a listing; a source named by its identity opens without one.
// The manager is called on the user-interface thread, one source at a time. Its calls of the
// helper run off that thread, which waits with its windows alive (SaneWait.h); a wait the user
// stops answers TWRC_CANCEL where the call has a choice to give up (MSG_OPENDSM,
// MSG_GETDEFAULT, MSG_USERSELECT, MSG_OPENDS, a page's transfer), and a helper still busy with
// the call is ended (a read's after a second's grace): an open source gets a new one before it
// is shown or scans again; otherwise the manager's later calls fail at once until it is loaded
// again.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/sane/Twain.h"

#include <cstdint>
#include <string>

// What the manager posts to the parent window while a source is enabled; the parent hands it
// to its message filter, which passes it to the manager with DAT_EVENT.
constexpr UINT WM_SCAN_SOURCE_EVENT = WM_APP + 0x0352;

// The progress of a page's transfer, which the program shows where it likes.
class CScanTransferProgress {
public:
    virtual ~CScanTransferProgress() = default;
    // total: the bytes of the page, or 0 when unknown.
    virtual void Begin(int64_t total) = 0;
    // false when the user asked to stop.
    [[nodiscard]] virtual bool Step(int64_t done) = 0;
    virtual void End() = 0;
};

// The manager's library, loaded by its helper process; null when it cannot be (no library,
// one without SANE's functions, or no helper).
void* LoadSourceManagerLibrary();
// The entry point over a loaded library.
DSMENTRYPROC GetSourceManagerEntry(void* library);
// Closes whatever the manager still has open, then ends the helper process.
void FreeSourceManagerLibrary(void* library);
// The file the manager loads: "libsane.so.1" unless set (tests name one that is missing).
void SetSourceManagerLibraryName(const char* fileName);
// The process serving a loaded library; -1 for none.
int SourceManagerProcessId(void* library);
// The device chosen last in the picker, which MSG_GETDEFAULT and MSG_OPENDS take while it is
// there; the program keeps it across runs.
void SetLastChosenScanSource(const char* deviceName);
std::string LastChosenScanSource();
// Where transfers report their progress (not owned; null: nowhere).
void SetScanTransferProgress(CScanTransferProgress* progress);
