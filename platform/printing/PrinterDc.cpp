#include "platform/printing/PrinterDc.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstring>
#include <string>

namespace {

bool EndsWithPdf(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".pdf";
}

QPageSize PaperOf(short paper) {
    switch (paper) {
    case DMPAPER_LETTER:
        return QPageSize(QPageSize::Letter);
    case DMPAPER_LEGAL:
        return QPageSize(QPageSize::Legal);
    case DMPAPER_A3:
        return QPageSize(QPageSize::A3);
    case DMPAPER_A5:
        return QPageSize(QPageSize::A5);
    default:
        return QPageSize(QPageSize::A4);
    }
}

// The settings a DEVMODE names, applied to the printer.
void ApplySettings(QPrinter& printer, const DEVMODE& settings) {
    const DWORD fields = settings.dmFields;
    if ((fields & DM_PRINTQUALITY) != 0 && settings.dmPrintQuality > 0)
        printer.setResolution(settings.dmPrintQuality);
    if ((fields & DM_PAPERLENGTH) != 0 && (fields & DM_PAPERWIDTH) != 0 &&
        settings.dmPaperLength > 0 && settings.dmPaperWidth > 0)
        printer.setPageSize(
            QPageSize(QSizeF(settings.dmPaperWidth / 10.0, settings.dmPaperLength / 10.0),
                      QPageSize::Millimeter));
    else if ((fields & DM_PAPERSIZE) != 0)
        printer.setPageSize(PaperOf(settings.dmPaperSize));
    if ((fields & DM_ORIENTATION) != 0)
        printer.setPageOrientation(settings.dmOrientation == DMORIENT_LANDSCAPE
                                       ? QPageLayout::Landscape
                                       : QPageLayout::Portrait);
    if ((fields & DM_COLOR) != 0)
        printer.setColorMode(settings.dmColor == DMCOLOR_MONOCHROME ? QPrinter::GrayScale
                                                                    : QPrinter::Color);
    if ((fields & DM_COPIES) != 0 && settings.dmCopies > 0)
        printer.setCopyCount(settings.dmCopies);
}

} // namespace

HGLOBAL CreateDevNames(const char* driver, const char* device, const char* output) {
    const std::string names[] = {driver != nullptr ? driver : "", device != nullptr ? device : "",
                                 output != nullptr ? output : ""};
    size_t bytes = sizeof(DEVNAMES);
    for (const std::string& name : names)
        bytes += name.size() + 1;
    if (bytes > 0xFFFF)
        return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* header = static_cast<DEVNAMES*>(GlobalLock(block));
    if (header == nullptr) {
        if (block != nullptr)
            GlobalFree(block);
        return nullptr;
    }
    auto* text = reinterpret_cast<char*>(header);
    size_t offset = sizeof(DEVNAMES);
    WORD* offsets[] = {&header->wDriverOffset, &header->wDeviceOffset, &header->wOutputOffset};
    for (int i = 0; i < 3; ++i) {
        *offsets[i] = static_cast<WORD>(offset);
        std::memcpy(text + offset, names[i].c_str(), names[i].size() + 1);
        offset += names[i].size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

CPrinterDC::CPrinterDC() = default;
CPrinterDC::~CPrinterDC() = default;

BOOL CPrinterDC::CreateDC(const char* driver, const char* device, const char* output,
                          const DEVMODE* settings) {
    m_printer.reset();
    const std::string driverName = driver != nullptr ? driver : "";
    const std::string deviceName = device != nullptr ? device : "";
    const std::string outputName = output != nullptr ? output : "";
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (driverName == "PDF" || EndsWithPdf(outputName)) {
        if (outputName.empty())
            return FALSE;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(outputName));
    } else {
        const QPrinterInfo queue = QPrinterInfo::printerInfo(QString::fromStdString(deviceName));
        if (queue.isNull())
            return FALSE;
        printer = std::make_unique<QPrinter>(queue, QPrinter::HighResolution);
    }
    if (settings != nullptr)
        ApplySettings(*printer, *settings);
    m_printer = std::move(printer);
    return TRUE;
}

int CPrinterDC::GetDeviceCaps(int index) const {
    if (m_printer == nullptr)
        return 0;
    const QRect paper = m_printer->paperRect(QPrinter::DevicePixel).toRect();
    const QRect printable = m_printer->pageRect(QPrinter::DevicePixel).toRect();
    switch (index) {
    case HORZRES:
        return printable.width();
    case VERTRES:
        return printable.height();
    case LOGPIXELSX:
    case LOGPIXELSY:
        return m_printer->resolution();
    case PHYSICALWIDTH:
        return paper.width();
    case PHYSICALHEIGHT:
        return paper.height();
    case PHYSICALOFFSETX:
        return printable.left() - paper.left();
    case PHYSICALOFFSETY:
        return printable.top() - paper.top();
    case BITSPIXEL:
        return 24;
    case PLANES:
        return 1;
    }
    return 0;
}
