/*
 * Prints bitmap rows through Qt into a PDF, which ends as a file or as a job of a CUPS queue.
 * CreateDC prepares the QPrinter from a DEVMODE and, for a queue, the job options. StartDoc opens
 * a temporary file and a painter; between StartPage and EndPage, SetDIBitsToDevice gathers rows in
 * a band that FlushBand paints as one picture. EndDoc moves the file onto its target or submits
 * it, while failures and AbortDoc end in DropDocument, which removes it. m_inDocument and m_inPage
 * enforce this order, and a refusal by the abort procedure stays in m_aborted until the next
 * StartDoc.
 */
#include "platform/printing/PrinterDc.h"

#include "platform/printing/CupsQueue.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// A band is drawn as one picture once it holds this many bytes.
constexpr qsizetype kBandBytes = 64 << 20;
// The abort procedure is asked after this many rows.
constexpr int kRowsPerAsk = 64;
// Marks the private part of a DEVMODE as one QueueOfSettings can read. The four bytes have no
// terminator, so they are compared with memcmp.
constexpr char kDriverMagic[4] = {'O', 'R', 'V', 'Q'};

std::mutex g_spoolLock; // the spool folder: set by the start, read by any job
std::string g_spoolFolder;

// The folder that was set comes first, then TMPDIR, then /tmp. A relative TMPDIR is passed over,
// since it would depend on the working directory. The result is a copy, so it stays valid when
// another thread sets the folder afterwards.
std::string SpoolFolder() {
    std::lock_guard<std::mutex> guard(g_spoolLock);
    if (!g_spoolFolder.empty())
        return g_spoolFolder;
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// A new file beside the target under a name of its own, made with the rights any new file of
// the user gets (the umask applies): it becomes the user's file. The descriptor, or -1 with errno.
int CreateBeside(const std::string& target, std::string& path) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint32_t value = 0;
        // Without random bytes the process id spreads the names, and the attempt number makes each
        // retry try another one.
        if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
            value =
                static_cast<uint32_t>(::getpid()) * 2654435761u + static_cast<uint32_t>(attempt);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", value);
        // The suffix extends the target's own name, so a value of 42 turns "a.pdf" into
        // "a.pdf.0000002a". Both names lie in one folder, which lets EndDoc replace the target by
        // a rename instead of a copy.
        path = target + suffix;
        // O_EXCL makes the open fail with EEXIST when the name is taken. Only that failure is
        // worth another name; a missing folder or missing rights would fail the same way 64 times.
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool EndsWithPdf(const std::string& name) {
    // Without this test the subtraction below would wrap around for a name shorter than four
    // characters.
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".pdf";
}

// Serves the file case, where no queue lists its papers; an id without a case here gives A4.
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

// The settings a DEVMODE names, applied to a printer without a queue.
void ApplySettings(QPrinter& printer, const DEVMODE& settings) {
    // A member of a DEVMODE counts only when its bit in dmFields is set; the printer keeps its own
    // setting for the others.
    const DWORD fields = settings.dmFields;
    if ((fields & DM_PRINTQUALITY) != 0 && settings.dmPrintQuality > 0)
        printer.setResolution(settings.dmPrintQuality);
    // An explicit size wins over dmPaperSize, but only when both sides are given. They are in
    // tenths of a millimetre: 2100 by 2970 becomes 210 by 297 mm.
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
}

// The queue's paper, tray, resolution, colour and copies as the DEVMODE chooses them (the
// queue's defaults for what it does not choose or the queue does not offer): the page of the
// printer and the options of the job.
void ApplyQueueSettings(QPrinter& printer, const QueueFacts& queue, const DEVMODE* settings,
                        std::vector<std::pair<std::string, std::string>>& options) {
    // Null settings give no fields at all, so each test of a bit below fails before settings is
    // read.
    const DWORD fields = settings != nullptr ? settings->dmFields : 0;
    // An id the queue does not offer leaves the default in place. The index is -1 only when the
    // queue lists no papers; then the page layout stays as it was and the job names no medium.
    int paperIndex = queue.defaultPaper;
    if ((fields & DM_PAPERSIZE) != 0)
        for (size_t i = 0; i < queue.papers.size(); ++i)
            if (queue.papers[i].id == static_cast<WORD>(settings->dmPaperSize))
                paperIndex = static_cast<int>(i);
    const bool landscape =
        (fields & DM_ORIENTATION) != 0 && settings->dmOrientation == DMORIENT_LANDSCAPE;
    if (paperIndex >= 0) {
        // Queue sizes are in hundredths of a millimetre, so a width of 21000 is 210 mm.
        const QueuePaper& paper = queue.papers[static_cast<size_t>(paperIndex)];
        const QPageSize size(QSizeF(paper.width / 100.0, paper.length / 100.0),
                             QPageSize::Millimeter, QString::fromStdString(paper.name));
        // The margins turn with the page: the paper's left edge is the bottom of a landscape
        // page.
        QMarginsF margins(paper.left / 100.0, paper.top / 100.0, paper.right / 100.0,
                          paper.bottom / 100.0);
        if (landscape)
            margins = QMarginsF(paper.bottom / 100.0, paper.left / 100.0, paper.top / 100.0,
                                paper.right / 100.0);
        printer.setPageLayout(
            QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, margins,
                        QPageLayout::Millimeter));
        options.emplace_back("media", paper.keyword);
    }
    // Chosen like the paper; with no trays listed the option is left out and the choice stays with
    // the server.
    int sourceIndex = queue.defaultSource;
    if ((fields & DM_DEFAULTSOURCE) != 0)
        for (size_t i = 0; i < queue.sources.size(); ++i)
            if (queue.sources[i].id == static_cast<WORD>(settings->dmDefaultSource))
                sourceIndex = static_cast<int>(i);
    if (sourceIndex >= 0)
        options.emplace_back("media-source",
                             queue.sources[static_cast<size_t>(sourceIndex)].keyword);
    // Used for the page when the queue lists no resolutions. In that case no resolution is sent
    // with the job.
    std::pair<int, int> resolution = {300, 300};
    if (queue.defaultResolution >= 0)
        resolution = queue.resolutions[static_cast<size_t>(queue.defaultResolution)];
    // Both directions must match an offered pair. A quality of 600 without dmYResolution looks for
    // 600 by 600, and with a dmYResolution of 1200 for 600 by 1200. If the queue has no such pair,
    // its default stays.
    if ((fields & DM_PRINTQUALITY) != 0 && settings->dmPrintQuality > 0) {
        const int down = (fields & DM_YRESOLUTION) != 0 && settings->dmYResolution > 0
                             ? settings->dmYResolution
                             : settings->dmPrintQuality;
        for (const std::pair<int, int>& offered : queue.resolutions)
            if (offered.first == settings->dmPrintQuality && offered.second == down)
                resolution = offered;
    } else if ((fields & DM_PRINTQUALITY) != 0 && !queue.resolutions.empty()) {
        // The fixed levels: draft and low take the lowest resolution, the others the highest.
        const auto [lowest, highest] =
            std::minmax_element(queue.resolutions.begin(), queue.resolutions.end());
        // The levels are negative, DMRES_DRAFT being -1, DMRES_LOW -2, and medium and high lower
        // still, so "not below low" selects the coarse end. Pairs are ordered by the dots across
        // first, then by the dots down.
        resolution = settings->dmPrintQuality >= DMRES_LOW ? *lowest : *highest;
    }
    // QPrinter takes one number for both directions, so the page is laid out by the dots across.
    // The dots down reach only the server, in an option such as "600x1200dpi".
    printer.setResolution(resolution.first);
    if (!queue.resolutions.empty())
        options.emplace_back("printer-resolution", std::to_string(resolution.first) + "x" +
                                                       std::to_string(resolution.second) + "dpi");
    // A queue that names no colour modes gets no option for one. Otherwise colour needs both
    // sides: the DEVMODE cannot turn it on for a queue that does not offer it.
    if (queue.colorModes) {
        bool color = queue.colorDefault;
        if ((fields & DM_COLOR) != 0)
            color = queue.color && settings->dmColor == DMCOLOR_COLOR;
        printer.setColorMode(color ? QPrinter::Color : QPrinter::GrayScale);
        options.emplace_back("print-color-mode", color ? "color" : "monochrome");
    }
    // The PDF holds each page once and the server makes the copies. The wish is capped at the
    // queue's limit, so 500 copies on a queue with copiesMax 99 become 99.
    int copies = 1;
    if ((fields & DM_COPIES) != 0 && settings->dmCopies > 0)
        copies = std::min<int>(settings->dmCopies, queue.copiesMax);
    options.emplace_back("copies", std::to_string(copies));
}

} // namespace

// Null or an empty string goes back to the choice by TMPDIR. Documents already started keep the
// path they have.
void SetPrintSpoolFolder(const char* folder) {
    std::lock_guard<std::mutex> guard(g_spoolLock);
    g_spoolFolder = folder != nullptr ? folder : "";
}

// Gives the queue a DEVMODE was made for, or an empty string when it lacks this program's private
// part. CreateDC compares the result with the queue's name, so settings from elsewhere fall back
// to the queue's defaults.
std::string QueueOfSettings(const DEVMODE* settings) {
    // The size is tested first because the private part lies behind the DEVMODE, and a block
    // without it may end there.
    if (settings == nullptr || settings->dmDriverExtra < sizeof(PrinterDriverPart))
        return "";
    const auto* block = reinterpret_cast<const PrinterSettingsBlock*>(settings);
    if (std::memcmp(block->driver.magic, kDriverMagic, sizeof kDriverMagic) != 0)
        return "";
    // strnlen keeps the read inside the field when the name fills it without a terminator.
    return std::string(block->driver.queue,
                       strnlen(block->driver.queue, sizeof block->driver.queue));
}

// Stored settings match only when layout, versions, queue and device name all agree. Two DEVMODEs
// without the private part both give an empty queue name and pass that one test.
BOOL SettingsMatchPrinter(const DEVMODE* stored, const DEVMODE* printer) {
    if (stored == nullptr || printer == nullptr)
        return FALSE;
    return stored->dmSize == printer->dmSize && stored->dmDriverExtra == printer->dmDriverExtra &&
           stored->dmSpecVersion == printer->dmSpecVersion &&
           stored->dmDriverVersion == printer->dmDriverVersion &&
           QueueOfSettings(stored) == QueueOfSettings(printer) &&
           std::strncmp(stored->dmDeviceName, printer->dmDeviceName, sizeof stored->dmDeviceName) ==
               0;
}

HGLOBAL CreateDevNames(const char* driver, const char* device, const char* output) {
    if (driver == nullptr || device == nullptr || output == nullptr || driver[0] == '\0' ||
        device[0] == '\0' || output[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string names[] = {driver, device, output};
    size_t bytes = sizeof(DEVNAMES);
    for (const std::string& name : names)
        bytes += name.size() + 1;
    // The offsets in DEVNAMES are 16-bit words, so the header and all three strings with their
    // terminators have to fit in 0xFFFF bytes.
    if (bytes > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* header = static_cast<DEVNAMES*>(GlobalLock(block));
    // One test covers a failed allocation and a failed lock; only a block that exists is freed.
    if (header == nullptr) {
        if (block != nullptr)
            GlobalFree(block);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* text = reinterpret_cast<char*>(header);
    // The strings follow the header one after another, each with its terminator. The header takes
    // 8 bytes, so the driver "PDF" stands at offset 8 and the device name at 12.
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

// An unfinished document is dropped, so that its temporary file does not outlive the object.
CPrinterDC::~CPrinterDC() {
    if (m_inDocument)
        AbortDoc();
}

// Clears the previous state first and stores the new printer last. After a failure m_printer is
// therefore null, GetDeviceCaps answers 0 and StartDoc refuses to begin.
BOOL CPrinterDC::CreateDC(const char* driver, const char* device, const char* output,
                          const DEVMODE* settings) {
    if (m_inDocument)
        AbortDoc();
    m_printer.reset();
    m_queue.clear();
    m_output.clear();
    m_options.clear();
    const std::string driverName = driver != nullptr ? driver : "";
    const std::string deviceName = device != nullptr ? device : "";
    const std::string outputName = output != nullptr ? output : "";
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    // The driver name "PDF" or an output name ending in .pdf selects a file, and the device name
    // is then not used. Otherwise the device name is the queue, and m_queue being non-empty later
    // tells StartDoc which case it has.
    if (driverName == "PDF" || EndsWithPdf(outputName)) {
        if (outputName.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        m_output = outputName;
        printer->setOutputFileName(QString::fromStdString(outputName));
        if (settings != nullptr)
            ApplySettings(*printer, *settings);
    } else {
        QueueFacts queue;
        DWORD error = 0;
        if (!ReadQueue(deviceName.c_str(), queue, &error)) {
            SetLastError(error);
            return FALSE;
        }
        // Settings made for another queue say nothing about this one.
        const DEVMODE* chosen =
            settings != nullptr && QueueOfSettings(settings) == queue.name ? settings : nullptr;
        ApplyQueueSettings(*printer, queue, chosen, m_options);
        m_queue = queue.name;
    }
    // Puts the painter's origin at the corner of the printable area, which matches the sizes and
    // offsets GetDeviceCaps reports.
    printer->setFullPage(false);
    m_printer = std::move(printer);
    return TRUE;
}

int CPrinterDC::GetDeviceCaps(int index) const {
    if (m_printer == nullptr)
        return 0;
    // Both rectangles are in device pixels at the chosen resolution: A4, 210 mm wide, is about
    // 2480 pixels across at 300 dots per inch.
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

int CPrinterDC::SetAbortProc(ABORTPROC proc) {
    m_abortProc = proc;
    return 1;
}

int CPrinterDC::StartDoc(const DOCINFO* info) {
    if (m_printer == nullptr || m_inDocument || info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    m_title = info->lpszDocName != nullptr ? info->lpszDocName : "";
    m_target.clear();
    std::string file;
    // A file named here wins even over a queue: the pages keep that queue's layout, but EndDoc
    // moves them to the file and submits nothing. With neither a file nor a queue's name, the
    // output given to CreateDC is used.
    if (info->lpszOutput != nullptr && info->lpszOutput[0] != '\0')
        m_target = info->lpszOutput;
    else if (m_queue.empty())
        m_target = m_output;
    int fd = -1;
    if (!m_target.empty()) {
        // The file is written beside its target under a name of its own and takes the target's
        // place only when the document is complete, so that a failed job leaves what was there.
        fd = CreateBeside(m_target, file);
    } else {
        // A spooled job is the program's own until the server has it.
        file = SpoolFolder() + "/print-XXXXXX";
        // mkostemp replaces the X's in the string itself, so file holds the real name afterwards.
        // It makes the file readable and writable for the user alone.
        fd = ::mkostemp(file.data(), O_CLOEXEC);
    }
    if (fd < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return SP_ERROR;
    }
    // Qt writes through the path; this descriptor stays open beside it so that EndDoc can fsync
    // the same file.
    m_pdfFile.Reset(fd);
    m_pdfPath = file;
    m_printer->setOutputFileName(QString::fromStdString(m_pdfPath));
    m_printer->setDocName(QString::fromStdString(m_title));
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        // The painter goes before the file it would write to, and the error code is set last so
        // that the cleanup cannot replace it.
        m_painter.reset();
        DropDocument();
        SetLastError(ERROR_WRITE_FAULT);
        return SP_ERROR;
    }
    m_inDocument = true;
    m_pageStarted = false;
    m_aborted = false;
    m_pictures = 0;
    return 1;
}

int CPrinterDC::StartPage() {
    // Pages do not nest; a page has to be ended before the next one begins.
    if (!m_inDocument || m_inPage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (m_aborted)
        return SP_APPABORT;
    // The painter's begin opened the first page.
    if (m_pageStarted && !m_printer->newPage()) {
        SetLastError(ERROR_WRITE_FAULT);
        return SP_ERROR;
    }
    m_pageStarted = true;
    m_inPage = true;
    return 1;
}

int CPrinterDC::EndPage() {
    if (!m_inDocument || !m_inPage) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    // Cleared before the flush, so the page counts as ended even when the steps below fail.
    m_inPage = false;
    // The waiting rows belong to this page, so they are painted before StartPage can open the next
    // one. Asking here gives the abort procedure a turn even on pages too short to reach
    // kRowsPerAsk.
    if (!FlushBand() || !AskToContinue())
        return m_aborted ? SP_APPABORT : SP_ERROR;
    return 1;
}

int CPrinterDC::EndDoc() {
    if (!m_inDocument) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    // A page still open is finished here by painting its waiting rows. After an abort nothing may
    // reach the target or the queue, so the document is dropped instead.
    if (m_aborted || (m_inPage && !FlushBand())) {
        AbortDoc();
        return SP_ERROR;
    }
    m_inPage = false;
    // Ending the painter writes the rest of the PDF, so its result decides whether the file is
    // complete enough to deliver.
    const bool written = m_painter->end();
    m_painter.reset();
    m_band.reset();
    m_inDocument = false;
    if (!written) {
        DropDocument();
        SetLastError(ERROR_WRITE_FAULT);
        return SP_ERROR;
    }
    if (!m_target.empty()) {
        // The pages reach the disk before the name does, and the name before the call returns:
        // a crash in between leaves the file that was there, never an empty or partial one.
        DWORD code = 0;
        // Each step runs only when the one before it succeeded. The result of Close counts too,
        // since a write error may surface only there.
        if (::fsync(m_pdfFile.get()) != 0)
            code = Win32ErrorFromErrno(errno);
        else if (const int closed = m_pdfFile.Close(); closed != 0)
            code = Win32ErrorFromErrno(closed);
        else if (!MoveFileEx(m_pdfPath.c_str(), m_target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            code = GetLastError();
        if (code != 0) {
            DropDocument();
            SetLastError(code);
            return SP_ERROR;
        }
        // The move has used up the temporary name, so the path is forgotten and a later
        // DropDocument has nothing to remove.
        m_pdfPath.clear();
        return 1;
    }
    DWORD error = 0;
    const int job =
        SubmitPdfJob(m_queue.c_str(), m_pdfPath.c_str(), m_title.c_str(), m_options, &error);
    // The temporary file goes whether or not the server took the job. The code was kept in a local
    // variable, so it is set after the cleanup.
    DropDocument();
    if (job == 0) {
        SetLastError(error);
        return SP_ERROR;
    }
    return 1;
}

// Also serves the destructor, CreateDC and EndDoc. The painter is ended before DropDocument
// removes the file, and rows waiting in the band are discarded unpainted.
int CPrinterDC::AbortDoc() {
    if (!m_inDocument) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (m_painter != nullptr) {
        m_painter->end();
        m_painter.reset();
    }
    m_band.reset();
    m_bandRows = 0;
    m_inDocument = false;
    m_inPage = false;
    DropDocument();
    return 1;
}

// Closes and deletes the temporary file; with an empty path it deletes nothing. m_pdfPath holds
// only temporary names, so a file already standing at the target is not touched.
void CPrinterDC::DropDocument() {
    m_pdfFile.Reset();
    if (!m_pdfPath.empty())
        ::unlink(m_pdfPath.c_str());
    m_pdfPath.clear();
}

// A refusal is final for the document: once m_aborted is set, the procedure is not called again
// and later calls fail at once.
BOOL CPrinterDC::AskToContinue() {
    m_rowsSinceAsked = 0;
    if (m_aborted)
        return FALSE;
    if (m_abortProc != nullptr && !m_abortProc(this, 0)) {
        m_aborted = true;
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
    }
    return TRUE;
}

BOOL CPrinterDC::FlushBand() {
    if (m_band == nullptr || m_bandRows == 0)
        return TRUE;
    const QRect target(m_bandX, m_bandY, m_band->width(), m_bandRows);
    // A partly filled band may hold rows of an earlier picture below m_bandRows, so only the
    // filled part is copied out and painted. A full band needs no copy.
    if (m_bandRows == m_band->height())
        m_painter->drawImage(target, *m_band);
    else
        m_painter->drawImage(target, m_band->copy(0, 0, m_band->width(), m_bandRows));
    ++m_pictures;
    // The image itself is kept, so that the next band of the same shape can reuse its memory.
    m_bandRows = 0;
    return TRUE;
}

// Copies the rows asked for into the band, one DIB pixel to one device pixel, and returns how many
// it took. Rows may stay unpainted in the band after the call, so that strips sent by successive
// calls can join into one picture.
int CPrinterDC::SetDIBitsToDevice(int x, int y, DWORD width, DWORD height, int xSrc, int ySrc,
                                  UINT startScan, UINT lines, const void* bits,
                                  const BITMAPINFO* info, UINT usage) {
    if (!m_inPage || bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || width == 0 ||
        height == 0 || lines == 0 || xSrc < 0 || ySrc < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (m_aborted) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return 0;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const int bitCount = header.biBitCount;
    // The sum is made in 64 bits, so a large width cannot wrap around and pass the test against
    // the picture's width.
    if ((bitCount != 1 && bitCount != 8 && bitCount != 24) || header.biWidth <= 0 ||
        header.biHeight == 0 || static_cast<int64_t>(xSrc) + width > header.biWidth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A positive height means that the bottom row is stored first, a negative one that the top row
    // is. The value is widened before it is negated, because the smallest int has no positive
    // counterpart.
    const bool bottomUp = header.biHeight > 0;
    const int64_t dibRows = bottomUp ? header.biHeight : -static_cast<int64_t>(header.biHeight);
    // DIB rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, which round up
    // to 8 words or 32 bytes.
    const size_t stride = ((static_cast<size_t>(header.biWidth) * bitCount + 31) / 32) * 4;
    // A biClrUsed of 0 stands for the full table, 256 colours at 8 bits and 2 at 1 bit; 24-bit
    // pixels carry their colour themselves.
    const int colorCount =
        bitCount == 24 ? 0
                       : (header.biClrUsed != 0 ? std::min<int>(header.biClrUsed, 1 << bitCount)
                                                : 1 << bitCount);
    QList<QRgb> colors;
    for (int i = 0; i < colorCount; ++i) {
        const RGBQUAD& c = info->bmiColors[i];
        colors.push_back(qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
    }
    int drawn = 0;
    // The rows asked for, in the order they stand on the page.
    for (int64_t row = 0; row < static_cast<int64_t>(height); ++row) {
        const int64_t dibRow = ySrc + row; // counted from the picture's top
        if (dibRow < startScan || dibRow >= static_cast<int64_t>(startScan) + lines ||
            dibRow >= dibRows)
            continue;
        // The scan lines given are counted from the bottom row for a bottom-up DIB.
        const int64_t scan = bottomUp ? (dibRows - 1 - dibRow) - startScan : dibRow - startScan;
        if (scan < 0 || scan >= static_cast<int64_t>(lines))
            continue;
        const auto* source = static_cast<const uint8_t*>(bits) + static_cast<size_t>(scan) * stride;
        const int rowY = y + static_cast<int>(row);
        // A row joins the band only directly below its last row, with the same left edge, width,
        // depth and colours. The band is painted as one rectangle with one colour table, so any
        // difference needs a new band.
        const bool continues = m_band != nullptr && m_bandRows > 0 && m_bandX == x &&
                               m_bandY + m_bandRows == rowY &&
                               m_band->width() == static_cast<int>(width) &&
                               m_bandBits == bitCount && m_band->colorTable() == colors;
        // Earlier rows are painted before a new band starts, which keeps the order of drawing
        // where pictures overlap.
        if (!continues && !FlushBand())
            return drawn;
        if (m_band == nullptr || m_bandRows == 0 || !continues) {
            const QImage::Format format = bitCount == 24  ? QImage::Format_RGB888
                                          : bitCount == 8 ? QImage::Format_Indexed8
                                                          : QImage::Format_Mono;
            const qsizetype rowBytes = bitCount == 24 ? static_cast<qsizetype>(width) * 3 : width;
            // The height follows from kBandBytes: 10000 pixels of 24 bits take 30000 bytes a row
            // and give 2236 rows. For 5000 pixels the division gives 4473, which is cut to 4096. A
            // very wide row still gets a band of one.
            const int rows = static_cast<int>(
                std::clamp<qsizetype>(kBandBytes / std::max<qsizetype>(rowBytes, 1), 1, 4096));
            if (m_band == nullptr || m_band->width() != static_cast<int>(width) ||
                m_band->format() != format || m_band->height() != rows)
                m_band = std::make_unique<QImage>(static_cast<int>(width), rows, format);
            // QImage reports a failed allocation as a null image; it is dropped so that the next
            // call does not take it for a usable band.
            if (m_band->isNull()) {
                m_band.reset();
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return drawn;
            }
            // Set for a reused image too, since that one still has the colours of its earlier
            // band.
            if (bitCount != 24)
                m_band->setColorTable(colors);
            m_bandX = x;
            m_bandY = rowY;
            m_bandBits = bitCount;
            m_bandRows = 0;
        }
        uint8_t* out = m_band->scanLine(m_bandRows);
        // A 24-bit DIB stores blue first and Format_RGB888 red first, so the outer bytes swap
        // places: 10 20 30 becomes 30 20 10.
        if (bitCount == 24) {
            const uint8_t* in = source + static_cast<size_t>(xSrc) * 3;
            for (DWORD i = 0; i < width; ++i) {
                out[i * 3] = in[i * 3 + 2];
                out[i * 3 + 1] = in[i * 3 + 1];
                out[i * 3 + 2] = in[i * 3];
            }
        } else if (bitCount == 8) {
            std::memcpy(out, source + xSrc, width);
        } else {
            // The loop only sets bits, so what an earlier band left in a reused row has to be
            // cleared first.
            std::memset(out, 0, static_cast<size_t>(m_band->bytesPerLine()));
            for (DWORD i = 0; i < width; ++i) {
                // The leftmost pixel is the highest bit of a byte, so pixel 10 is mask 0x20 of
                // byte 1. Going bit by bit lets xSrc start inside a byte.
                const size_t bit = static_cast<size_t>(xSrc) + i;
                if ((source[bit / 8] & (0x80 >> (bit % 8))) != 0)
                    out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
            }
        }
        ++m_bandRows;
        ++drawn;
        // A full band is painted at once, so m_bandRows stays below the image's height whenever
        // scanLine is called.
        if (m_bandRows == m_band->height() && !FlushBand())
            return drawn;
        // The counter is a member, so rows add up over several calls; small strips still lead to a
        // question every 64 rows.
        if (++m_rowsSinceAsked >= kRowsPerAsk && !AskToContinue())
            return 0;
    }
    return drawn;
}
