// The print spooler in the shape the program calls it: the printers, their capabilities, their
// settings and the driver's properties dialog. Linux form: the spooler is the CUPS server that
// libcups reaches (CUPS_SERVER, else the system's); a printer is one of its queues, its port the
// queue's device URI and its driver the queue's make and model.
#pragma once

#include "platform/framework/ModalHook.h"
#include "platform/framework/Wnd.h"
#include "platform/printing/PrinterDc.h"
#include "platform/win32/WinTypes.h"

// EnumPrinters: which printers, and the one record level there is.
constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;

constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;

// Status bits, lowest first: a status text names the highest one set.
constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
constexpr DWORD PRINTER_STATUS_PENDING_DELETION = 0x00000004;
constexpr DWORD PRINTER_STATUS_PAPER_JAM = 0x00000008;
constexpr DWORD PRINTER_STATUS_PAPER_OUT = 0x00000010;
constexpr DWORD PRINTER_STATUS_MANUAL_FEED = 0x00000020;
constexpr DWORD PRINTER_STATUS_PAPER_PROBLEM = 0x00000040;
constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;
constexpr DWORD PRINTER_STATUS_IO_ACTIVE = 0x00000100;
constexpr DWORD PRINTER_STATUS_BUSY = 0x00000200;
constexpr DWORD PRINTER_STATUS_PRINTING = 0x00000400;
constexpr DWORD PRINTER_STATUS_OUTPUT_BIN_FULL = 0x00000800;
constexpr DWORD PRINTER_STATUS_NOT_AVAILABLE = 0x00001000;
constexpr DWORD PRINTER_STATUS_WAITING = 0x00002000;
constexpr DWORD PRINTER_STATUS_PROCESSING = 0x00004000;
constexpr DWORD PRINTER_STATUS_INITIALIZING = 0x00008000;
constexpr DWORD PRINTER_STATUS_WARMING_UP = 0x00010000;
constexpr DWORD PRINTER_STATUS_TONER_LOW = 0x00020000;
constexpr DWORD PRINTER_STATUS_NO_TONER = 0x00040000;
constexpr DWORD PRINTER_STATUS_PAGE_PUNT = 0x00080000;
constexpr DWORD PRINTER_STATUS_USER_INTERVENTION = 0x00100000;
constexpr DWORD PRINTER_STATUS_OUT_OF_MEMORY = 0x00200000;
constexpr DWORD PRINTER_STATUS_DOOR_OPEN = 0x00400000;
constexpr DWORD PRINTER_STATUS_SERVER_UNKNOWN = 0x00800000;
constexpr DWORD PRINTER_STATUS_POWER_SAVE = 0x01000000;

// One printer as EnumPrinters lists it; the strings point into the caller's buffer.
struct PRINTER_INFO_2 {
    char* pServerName;
    char* pPrinterName;
    char* pShareName;
    char* pPortName;   // the queue's device URI
    char* pDriverName; // the queue's make and model
    char* pComment;
    char* pLocation;
    DEVMODE* pDevMode; // always null: DocumentProperties gives a printer's settings
    char* pSepFile;
    char* pPrintProcessor;
    char* pDatatype;
    char* pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

// Fills the buffer with the level-2 records of the server's queues, followed by their strings.
// A buffer too small (or null) gives FALSE with ERROR_INSUFFICIENT_BUFFER and the size needed;
// a server that cannot be asked, FALSE with its code. Only level 2 exists.
BOOL EnumPrinters(DWORD flags, const char* name, DWORD level, BYTE* buffer, DWORD size,
                  DWORD* needed, DWORD* returned);

// The status bits of a queue's state and state reasons.
DWORD PrinterStatusOf(int state, const char* const* reasons, int reasonCount);

// A handle of a printer by its name, closed with ClosePrinter. FALSE with
// ERROR_INVALID_PRINTER_NAME when there is no such queue.
BOOL OpenPrinter(const char* printerName, HANDLE* printer, void* defaults);
BOOL ClosePrinter(HANDLE printer);

// DocumentProperties modes.
constexpr DWORD DM_OUT_BUFFER = 0x0002;
constexpr DWORD DM_IN_PROMPT = 0x0004;
constexpr DWORD DM_IN_BUFFER = 0x0008;

// The driver's properties dialog: a page setup dialog of Qt's, a modal run of its own kind that
// the framework's hook answers (ModalRun::window is a CPrinterPropertiesRun, ModalRun::caption
// the printer's name).
constexpr ModalKind MODAL_PRINTER_PROPERTIES = static_cast<ModalKind>(MODAL_FOLDER_PICKER + 1);

class QPageSetupDialog;
class CPrinterPropertiesRun : public CWnd {
public:
    void PressOK();
    void PressCancel();
    // Turns the page as a click on the dialog's orientation would.
    void SetLandscape(bool landscape);
    QPageSetupDialog* m_dialog = nullptr;
};

// With mode 0, the size of the printer's whole settings block (DEVMODE and driver part). With
// DM_OUT_BUFFER, writes the printer's defaults into out (which must hold that size), merged
// with the valid fields of in under DM_IN_BUFFER; DM_IN_PROMPT first shows the properties
// dialog on them. IDOK, IDCANCEL when the dialog was cancelled, or a negative value with the
// last error set.
LONG DocumentProperties(HWND owner, HANDLE printer, const char* deviceName, DEVMODE* out,
                        const DEVMODE* in, DWORD mode);

// DeviceCapabilities requests.
constexpr WORD DC_PAPERS = 2;
constexpr WORD DC_PAPERSIZE = 3;
constexpr WORD DC_BINS = 6;
constexpr WORD DC_BINNAMES = 12;
constexpr WORD DC_ENUMRESOLUTIONS = 13;
constexpr WORD DC_PAPERNAMES = 16;
constexpr WORD DC_COPIES = 18;
// Fixed lengths of the names DeviceCapabilities writes.
constexpr int PAPER_NAME_LENGTH = 64;
constexpr int BIN_NAME_LENGTH = 24;

// The count of papers (ids as WORD, sizes as POINT in tenths of a millimetre, names of 64
// characters), bins (ids as WORD, names of 24 characters) or resolutions (LONG pairs across and
// down) of the printer, written into output when it is given; the most copies for DC_COPIES.
// -1 with the last error set when the printer cannot be asked.
int DeviceCapabilities(const char* device, const char* port, WORD capability, char* output,
                       const DEVMODE* devMode);
