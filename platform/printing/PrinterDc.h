// Printers in the form the program names them: the DEVNAMES and DEVMODE blocks of the print
// dialogs and a printer device context made from them, over QPrinter. A printer is a print queue
// known to Qt by its device name, or a PDF file: the driver "PDF" (or an output name ending in
// ".pdf") writes the pages to the output file, so tests print without a print server.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/win32/WinGlobalMemory.h"

#include <memory>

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
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_YRESOLUTION = 0x00002000;

constexpr short DMORIENT_PORTRAIT = 1;
constexpr short DMORIENT_LANDSCAPE = 2;
constexpr short DMPAPER_LETTER = 1;
constexpr short DMPAPER_LEGAL = 5;
constexpr short DMPAPER_A3 = 8;
constexpr short DMPAPER_A4 = 9;
constexpr short DMPAPER_A5 = 11;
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

// Device capabilities of printers, beside those of WinGdi.h.
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;

// A movable DEVNAMES block holding the three names; null without memory.
HGLOBAL CreateDevNames(const char* driver, const char* device, const char* output);

// A printer's device context: made from the names and settings, it answers the page's
// capabilities (in printer dots) until it is deleted.
class CPrinterDC : public CDC {
public:
    CPrinterDC();
    ~CPrinterDC() override;
    // The printer of the driver, device and output names with the settings (or its defaults for
    // null). FALSE when no such printer exists.
    BOOL CreateDC(const char* driver, const char* device, const char* output,
                  const DEVMODE* settings);
    // HORZRES and VERTRES: the printable area; LOGPIXELSX and LOGPIXELSY: dots per inch;
    // PHYSICALWIDTH, PHYSICALHEIGHT: the paper; PHYSICALOFFSETX, PHYSICALOFFSETY: the printable
    // area's corner on the paper. 0 before CreateDC.
    int GetDeviceCaps(int index) const;
    QPrinter* Printer() const { return m_printer.get(); }

private:
    std::unique_ptr<QPrinter> m_printer;
};
