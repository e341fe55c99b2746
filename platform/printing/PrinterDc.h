// Printers in the form the program names them: the DEVNAMES and DEVMODE blocks of the print
// dialogs and a printer device context made from them. Linux form: a printer is a queue of the
// CUPS server; its pages are drawn into a PDF file by a PDF-format QPrinter at the queue's paper,
// margins and resolution, and the finished file is handed to the queue as one job with the
// choices of the DEVMODE as the job's options. The driver "PDF" (or an output name ending in
// ".pdf") is a printer without a queue that only writes the file.
#pragma once

#include "platform/win32/FileDescriptor.h"
#include "platform/win32/WinError.h"

#include "platform/framework/Dc.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinGlobalMemory.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QImage;
class QPainter;
class QPrinter;

// The block of three names (driver, device, output port) that follows the offsets, each offset
// counted in characters from the block's start.
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
};

constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_YRESOLUTION = 0x00002000;

constexpr short DMORIENT_PORTRAIT = 1;
constexpr short DMORIENT_LANDSCAPE = 2;
constexpr short DMPAPER_LETTER = 1;
constexpr short DMPAPER_TABLOID = 3;
constexpr short DMPAPER_EXECUTIVE = 7;
constexpr short DMPAPER_B5 = 13;
// Papers of a queue that have no standard number get this one and up, in the queue's order.
constexpr short DMPAPER_USER = 256;
constexpr short DMPAPER_LEGAL = 5;
constexpr short DMPAPER_A3 = 8;
constexpr short DMPAPER_A4 = 9;
constexpr short DMPAPER_A5 = 11;
constexpr short DMBIN_UPPER = 1;
constexpr short DMBIN_LOWER = 2;
constexpr short DMBIN_MIDDLE = 3;
constexpr short DMBIN_MANUAL = 4;
constexpr short DMBIN_ENVELOPE = 5;
constexpr short DMBIN_AUTO = 7;
constexpr short DMBIN_LARGECAPACITY = 11;
constexpr short DMBIN_USER = 256;
// The fixed print qualities (negative values of dmPrintQuality); positive values are dots per
// inch.
constexpr short DMRES_DRAFT = -1;
constexpr short DMRES_LOW = -2;
constexpr short DMRES_MEDIUM = -3;
constexpr short DMRES_HIGH = -4;
constexpr short DMCOLOR_MONOCHROME = 1;
constexpr short DMCOLOR_COLOR = 2;

// The printer settings the program reads and writes; fields outside dmFields are not used.
struct DEVMODE {
    char dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength; // tenths of a millimetre
    short dmPaperWidth;
    short dmScale;
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality; // dots per inch across (positive values)
    short dmColor;
    short dmDuplex;
    short dmYResolution; // dots per inch down
    short dmTTOption;
    short dmCollate;
    char dmFormName[32];
};

constexpr WORD DM_SPECVERSION = 0x0401;
// The version of the driver part below; a stored block of another version is not reused.
constexpr WORD PRINTER_DRIVER_VERSION = 0x0101;

// The driver's part that follows the DEVMODE (dmDriverExtra bytes): the queue the settings
// belong to, so that settings are never applied to another printer.
struct PrinterDriverPart {
    char magic[4]; // "ORVQ"
    char queue[128];
};

// A whole settings block of a printer: the public part and the driver's.
struct PrinterSettingsBlock {
    DEVMODE mode;
    PrinterDriverPart driver;
};

// The queue a settings block names in its driver part; empty when it names none.
std::string QueueOfSettings(const DEVMODE* settings);
// TRUE when a stored block can stand for the printer's own: the same size, spec and driver
// version and the same queue.
BOOL SettingsMatchPrinter(const DEVMODE* stored, const DEVMODE* printer);

struct DOCINFO {
    int cbSize;
    const char* lpszDocName;
    const char* lpszOutput; // a file the document goes to instead of the printer, or null
    const char* lpszDatatype;
    DWORD fwType;
};

// The answers of a job's calls: SP_ERROR for a failure (last error set), SP_APPABORT once the
// abort procedure has answered FALSE.
constexpr int SP_ERROR = -1;
constexpr int SP_APPABORT = -2;

using ABORTPROC = BOOL (*)(class CPrinterDC* printer, int code);
// Device capabilities of printers, beside those of WinGdi.h.
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;

// A movable DEVNAMES block holding the three names; null without memory, or (last error
// ERROR_INVALID_PARAMETER) when a name is missing: a block without its driver, printer or port
// names no printer.
HGLOBAL CreateDevNames(const char* driver, const char* device, const char* output);

// Where the PDF of a job for a queue is written until it is sent: the program's private
// temporary folder, set at start; the system's temporary folder until then.
void SetPrintSpoolFolder(const char* folder);

// A printer's device context: made from the names and settings, it answers the page's
// capabilities (in printer dots) and runs one document at a time until it is deleted. A
// document that is not ended is aborted: nothing is sent and no file is left.
class CPrinterDC : public CDC {
public:
    CPrinterDC();
    ~CPrinterDC() override;
    // The printer of the driver, device and output names with the settings (or its defaults for
    // null). FALSE (last error set) when no such printer exists.
    BOOL CreateDC(const char* driver, const char* device, const char* output,
                  const DEVMODE* settings);

    // The document: its pages go to a PDF file, which EndDoc hands to the queue (or, with an
    // output file, renames onto that file). StartDoc answers a positive number or SP_ERROR.
    int StartDoc(const DOCINFO* info);
    int StartPage();
    int EndPage();
    int EndDoc();
    int AbortDoc();
    // Called while pages are drawn; a FALSE answer aborts the document.
    int SetAbortProc(ABORTPROC proc);
    // Draws scan lines of a DIB (1, 8 or 24 bits per pixel, rows bottom-up) with its top-left
    // corner at x, y. Rows that continue the last ones drawn are gathered into one band, so that
    // a page holds a few pictures and not one per row. The count of lines drawn, 0 on failure.
    int SetDIBitsToDevice(int x, int y, DWORD width, DWORD height, int xSrc, int ySrc,
                          UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                          UINT usage);

    // The options the queue's job gets ("copies", "media"...); empty without a queue.
    const std::vector<std::pair<std::string, std::string>>& JobOptions() const { return m_options; }
    const std::string& QueueName() const { return m_queue; }
    // The pictures drawn into the document so far.
    int PicturesDrawn() const { return m_pictures; }
    // HORZRES and VERTRES: the printable area; LOGPIXELSX and LOGPIXELSY: dots per inch;
    // PHYSICALWIDTH, PHYSICALHEIGHT: the paper; PHYSICALOFFSETX, PHYSICALOFFSETY: the printable
    // area's corner on the paper. 0 before CreateDC.
    int GetDeviceCaps(int index) const;
    QPrinter* Printer() const { return m_printer.get(); }

private:
    BOOL FlushBand();
    BOOL AskToContinue();
    void DropDocument();

    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<QImage> m_band;
    std::string m_queue;
    std::string m_output; // the file the printer writes without a queue
    std::vector<std::pair<std::string, std::string>> m_options;
    std::string m_pdfPath; // the file being written
    CFileDescriptor m_pdfFile;
    std::string m_target; // the file it becomes; empty when it goes to the queue
    std::string m_title;
    ABORTPROC m_abortProc = nullptr;
    int m_bandX = 0, m_bandY = 0, m_bandRows = 0, m_bandBits = 0;
    int m_rowsSinceAsked = 0;
    int m_pictures = 0;
    bool m_inDocument = false;
    bool m_inPage = false;
    bool m_pageStarted = false;
    bool m_aborted = false;
};
