/*
 * Answers printer calls in the Windows style from the queues of the CUPS server. Queue facts are
 * read afresh through ListQueues or ReadQueue when a call needs them, and an open handle carries
 * just the queue's name. A settings block is built in steps: DefaultSettings fills it from the
 * queue, MergeSettings lays the caller's choices over it, PromptSettings may let the user change
 * it, and DocumentProperties copies it out only on IDOK. DocumentProperties needs a handle from
 * OpenPrinter, which ClosePrinter frees; listing and capabilities need none, and both can be asked
 * for a size or count before the data.
 */
#include "platform/printing/Spooler.h"

#include "platform/framework/WindowWidgets.h"
#include "platform/printing/CupsQueue.h"
#include "platform/win32/WinError.h"

#include <QPageSetupDialog>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An open printer: the queue's name, which every later call reads the queue by.
struct PrinterHandle {
    std::string name;
};

// Turns one reason keyword of a queue into a status bit by cutting its severity suffix and looking
// the rest up in a table. "toner-low-warning" becomes "toner-low" and gives
// PRINTER_STATUS_TONER_LOW. Takes the string by value because it shortens its own copy.
DWORD StatusOfReason(std::string reason) {
    // "media-empty-error" and "media-empty-warning" both name the media's state.
    for (const char* suffix : {"-error", "-warning", "-report"}) {
        const size_t length = std::strlen(suffix);
        // The strict comparison leaves a reason that consists of the suffix alone as it is, so
        // cutting never makes an empty string, which would read as no reason below.
        if (reason.size() > length && reason.compare(reason.size() - length, length, suffix) == 0)
            reason.resize(reason.size() - length);
    }
    struct Known {
        const char* reason;
        DWORD status;
    };
    static const Known kKnown[] = {
        {"paused", PRINTER_STATUS_PAUSED},
        {"media-jam", PRINTER_STATUS_PAPER_JAM},
        {"media-empty", PRINTER_STATUS_PAPER_OUT},
        {"media-needed", PRINTER_STATUS_PAPER_OUT},
        {"input-tray-missing", PRINTER_STATUS_PAPER_PROBLEM},
        {"offline", PRINTER_STATUS_OFFLINE},
        {"shutdown", PRINTER_STATUS_OFFLINE},
        {"output-area-full", PRINTER_STATUS_OUTPUT_BIN_FULL},
        {"connecting-to-device", PRINTER_STATUS_WAITING},
        {"timed-out", PRINTER_STATUS_NOT_AVAILABLE},
        {"toner-low", PRINTER_STATUS_TONER_LOW},
        {"marker-supply-low", PRINTER_STATUS_TONER_LOW},
        {"toner-empty", PRINTER_STATUS_NO_TONER},
        {"marker-supply-empty", PRINTER_STATUS_NO_TONER},
        {"door-open", PRINTER_STATUS_DOOR_OPEN},
        {"cover-open", PRINTER_STATUS_DOOR_OPEN},
        {"interlock-open", PRINTER_STATUS_DOOR_OPEN},
        {"moving-to-paused", PRINTER_STATUS_PAUSED},
    };
    for (const Known& k : kKnown)
        if (reason == k.reason)
            return k.status;
    // An empty reason or "none" reports nothing. A keyword missing from the table still shows as a
    // general error, so a new reason needs a row above to get a status of its own.
    return reason.empty() || reason == "none" ? 0 : PRINTER_STATUS_ERROR;
}

// Copies a name into a fixed field, cut to fit and always terminated: a 40-character name in a
// 32-byte field keeps 31. The rest is zeroed, so no old bytes stay in a block handed to a caller.
// The size must be at least 1, since size - 1 would wrap at 0.
void CopyName(char* out, size_t size, const std::string& name) {
    const size_t length = std::min(name.size(), size - 1);
    std::memcpy(out, name.data(), length);
    std::memset(out + length, 0, size - length);
}

// The printer's own settings block for its queue.
void DefaultSettings(const QueueFacts& queue, PrinterSettingsBlock& block) {
    // Clearing the whole block also zeroes padding and the fields not set below, which matters
    // because DocumentProperties copies it out byte for byte.
    std::memset(&block, 0, sizeof block);
    DEVMODE& mode = block.mode;
    CopyName(mode.dmDeviceName, sizeof mode.dmDeviceName, queue.name);
    mode.dmSpecVersion = DM_SPECVERSION;
    mode.dmDriverVersion = PRINTER_DRIVER_VERSION;
    mode.dmSize = sizeof(DEVMODE);
    mode.dmDriverExtra = sizeof(PrinterDriverPart);
    // dmFields grows below only by what the queue has, and MergeSettings uses it as the list of
    // fields a caller may change. Orientation and copies are there for every queue.
    mode.dmFields = DM_ORIENTATION | DM_COPIES;
    mode.dmOrientation = DMORIENT_PORTRAIT;
    mode.dmCopies = 1;
    mode.dmScale = 100;
    // A negative index means there is no default paper; the field then stays out of dmFields, and
    // a caller's paper is ignored later. Source and resolution follow the same rule.
    if (queue.defaultPaper >= 0) {
        const QueuePaper& paper = queue.papers[static_cast<size_t>(queue.defaultPaper)];
        mode.dmFields |= DM_PAPERSIZE;
        mode.dmPaperSize = static_cast<short>(paper.id);
        CopyName(mode.dmFormName, sizeof mode.dmFormName, paper.name);
    }
    if (queue.defaultSource >= 0) {
        mode.dmFields |= DM_DEFAULTSOURCE;
        mode.dmDefaultSource =
            static_cast<short>(queue.sources[static_cast<size_t>(queue.defaultSource)].id);
    }
    if (queue.defaultResolution >= 0) {
        const auto [across, down] = queue.resolutions[static_cast<size_t>(queue.defaultResolution)];
        mode.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
        mode.dmPrintQuality = static_cast<short>(across);
        mode.dmYResolution = static_cast<short>(down);
    }
    if (queue.colorModes) {
        mode.dmFields |= DM_COLOR;
        mode.dmColor = queue.colorDefault ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    }
    // The mark and the queue name tie the block to this queue; DocumentProperties compares that
    // name before it merges a block passed back in.
    std::memcpy(block.driver.magic, "ORVQ", 4);
    CopyName(block.driver.queue, sizeof block.driver.queue, queue.name);
}

// Takes the fields of a caller's block that are valid and that the queue offers.
void MergeSettings(const QueueFacts& queue, const DEVMODE& in, DEVMODE& out) {
    // A field counts only when the caller set it and the queue's defaults have it. A colour choice
    // for a queue without colour modes is dropped here, for instance. Values that fail the checks
    // below leave the default in place.
    const DWORD fields = in.dmFields & out.dmFields;
    if ((fields & DM_ORIENTATION) != 0 &&
        (in.dmOrientation == DMORIENT_PORTRAIT || in.dmOrientation == DMORIENT_LANDSCAPE))
        out.dmOrientation = in.dmOrientation;
    // Paper numbers are compared as WORD because dmPaperSize is signed: a number above 32767 is
    // negative there and would not equal the queue's id without the cast. The form name is
    // replaced together with the number so that the two agree.
    if ((fields & DM_PAPERSIZE) != 0)
        for (const QueuePaper& paper : queue.papers)
            if (paper.id == static_cast<WORD>(in.dmPaperSize)) {
                out.dmPaperSize = in.dmPaperSize;
                CopyName(out.dmFormName, sizeof out.dmFormName, paper.name);
            }
    if ((fields & DM_DEFAULTSOURCE) != 0)
        for (const QueueSource& source : queue.sources)
            if (source.id == static_cast<WORD>(in.dmDefaultSource))
                out.dmDefaultSource = in.dmDefaultSource;
    // Two kinds of value are accepted. The fixed qualities from -4 (DMRES_HIGH) to -1
    // (DMRES_DRAFT) pass without a look at the queue's list and leave dmYResolution at its
    // default. A dots-per-inch value must match a listed resolution; the down value is compared
    // only if the caller set DM_YRESOLUTION, and is otherwise taken from the list.
    if ((fields & DM_PRINTQUALITY) != 0) {
        if (in.dmPrintQuality >= DMRES_HIGH && in.dmPrintQuality <= DMRES_DRAFT)
            out.dmPrintQuality = in.dmPrintQuality;
        for (const auto& [across, down] : queue.resolutions)
            if (across == in.dmPrintQuality &&
                ((in.dmFields & DM_YRESOLUTION) == 0 || down == in.dmYResolution)) {
                out.dmPrintQuality = static_cast<short>(across);
                out.dmYResolution = static_cast<short>(down);
            }
    }
    if ((fields & DM_COLOR) != 0 &&
        (in.dmColor == DMCOLOR_MONOCHROME || (in.dmColor == DMCOLOR_COLOR && queue.color)))
        out.dmColor = in.dmColor;
    // Zero or negative copies keep the default of 1, and larger numbers are capped: 500 on a queue
    // with copiesMax 99 gives 99.
    if ((fields & DM_COPIES) != 0 && in.dmCopies >= 1)
        out.dmCopies = static_cast<short>(std::min<int>(in.dmCopies, queue.copiesMax));
}

// Shows the settings in Qt's page setup dialog; on OK the paper and orientation chosen there
// go back into the block.
LONG PromptSettings(HWND owner, const QueueFacts& queue, DEVMODE& mode) {
    // Qt's dialog works only on printers of its print system, which is the same CUPS server.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QString::fromStdString(queue.name));
    // The dialog opens on the paper already in the block. Queue sizes are in hundredths of a
    // millimetre, so a width of 21000 is given to Qt as 210.0 mm.
    for (const QueuePaper& paper : queue.papers)
        if (paper.id == static_cast<WORD>(mode.dmPaperSize))
            printer.setPageSize(QPageSize(QSizeF(paper.width / 100.0, paper.length / 100.0),
                                          QPageSize::Millimeter,
                                          QString::fromStdString(paper.name)));
    printer.setPageOrientation(mode.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
    QPageSetupDialog dialog(&printer, WidgetFromWindow(owner));
    dialog.setWindowTitle(QString::fromStdString(queue.name));
    // The run object and the dialog are locals of this function, so the pointers placed in them
    // and in the modal record hold only until it returns. Through the run object the dialog can be
    // answered from code as well as by the user.
    CPrinterPropertiesRun run;
    run.m_dialog = &dialog;
    ModalRun modal;
    modal.kind = MODAL_PRINTER_PROPERTIES;
    modal.window = &run;
    modal.caption = queue.name;
    // Any answer but IDOK leaves here before the block is touched.
    if (RunQtDialogModal(&dialog, modal) != IDOK)
        return IDCANCEL;
    // The dialog works on the printer object itself, so the choices are read back from there.
    // Source, resolution, colour and copies are not read back and keep their merged values.
    const QPageLayout layout = printer.pageLayout();
    mode.dmOrientation =
        layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // The paper of the queue nearest the size chosen, within a millimetre.
    const QSizeF chosen = layout.pageSize().size(QPageSize::Millimeter);
    // Sizes are compared unrotated, since orientation is kept apart from the page size. The
    // millimetre of slack absorbs rounding but keeps papers distinct: Letter at 215.9 mm wide does
    // not match A4 at 210 mm. If nothing matches, the earlier paper number and form name stay.
    for (const QueuePaper& paper : queue.papers)
        if (std::abs(paper.width / 100.0 - chosen.width()) < 1.0 &&
            std::abs(paper.length / 100.0 - chosen.height()) < 1.0) {
            mode.dmPaperSize = static_cast<short>(paper.id);
            CopyName(mode.dmFormName, sizeof mode.dmFormName, paper.name);
        }
    return IDOK;
}

// Returns the number of entries and, when output is given, writes them one after another. The
// buffer's size is not passed, so the caller must first ask with a null output and then provide
// that count times the entry size.
int WriteCapability(const QueueFacts& queue, WORD capability, char* output) {
    switch (capability) {
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES:
        if (output != nullptr)
            for (size_t i = 0; i < queue.papers.size(); ++i) {
                const QueuePaper& paper = queue.papers[i];
                if (capability == DC_PAPERS) {
                    const WORD id = paper.id;
                    // Copied bytewise because output is a char buffer with no promise of alignment
                    // for wider types; the other numeric lists do the same.
                    std::memcpy(output + i * sizeof(WORD), &id, sizeof id);
                } else if (capability == DC_PAPERSIZE) {
                    // Tenths of a millimetre, rounded.
                    const POINT size = {(paper.width + 5) / 10, (paper.length + 5) / 10};
                    // Hundredths of a millimetre become tenths, with 5 added first to round: 21006
                    // gives 2101, while 21004 gives 2100.
                    std::memcpy(output + i * sizeof(POINT), &size, sizeof size);
                } else {
                    // Names sit in cells of fixed width, zero-filled by CopyName, so entry i
                    // starts at i * PAPER_NAME_LENGTH whatever the lengths of the names before it.
                    CopyName(output + i * PAPER_NAME_LENGTH, PAPER_NAME_LENGTH, paper.name);
                }
            }
        return static_cast<int>(queue.papers.size());
    case DC_BINS:
    case DC_BINNAMES:
        if (output != nullptr)
            for (size_t i = 0; i < queue.sources.size(); ++i) {
                if (capability == DC_BINS) {
                    const WORD id = queue.sources[i].id;
                    std::memcpy(output + i * sizeof(WORD), &id, sizeof id);
                } else {
                    CopyName(output + i * BIN_NAME_LENGTH, BIN_NAME_LENGTH, queue.sources[i].name);
                }
            }
        return static_cast<int>(queue.sources.size());
    case DC_ENUMRESOLUTIONS:
        if (output != nullptr)
            for (size_t i = 0; i < queue.resolutions.size(); ++i) {
                const LONG pair[2] = {queue.resolutions[i].first, queue.resolutions[i].second};
                std::memcpy(output + i * sizeof pair, pair, sizeof pair);
            }
        return static_cast<int>(queue.resolutions.size());
    case DC_COPIES:
        // Here the answer is the value itself, not a count of entries, and output is not written.
        return queue.copiesMax;
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
}

} // namespace

// Combines the queue's state with its reasons by OR, so several conditions can show at once: state
// 4 with "media-empty-warning" gives PRINTING and PAPER_OUT. A null list or null entries are
// skipped.
DWORD PrinterStatusOf(int state, const char* const* reasons, int reasonCount) {
    DWORD status = 0;
    if (state == 5)
        status |= PRINTER_STATUS_PAUSED;
    else if (state == 4)
        status |= PRINTER_STATUS_PRINTING;
    for (int i = 0; reasons != nullptr && i < reasonCount; ++i)
        if (reasons[i] != nullptr)
            status |= StatusOfReason(reasons[i]);
    return status;
}

// Fills one buffer with the records followed by the strings they point to. A caller asks first
// with no buffer, gets ERROR_INSUFFICIENT_BUFFER and the size in needed, then calls again. The
// queues are listed anew each time, so the second call can need more than the first one said.
BOOL EnumPrinters(DWORD flags, const char* name, DWORD level, BYTE* buffer, DWORD size,
                  DWORD* needed, DWORD* returned) {
    if (needed != nullptr)
        *needed = 0;
    if (returned != nullptr)
        *returned = 0;
    if (level != 2 || needed == nullptr || returned == nullptr || (name != nullptr && name[0])) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<QueueFacts> queues;
    DWORD error = 0;
    if (!ListQueues(queues, &error)) {
        SetLastError(error);
        return FALSE;
    }
    // The list is narrowed to the default queue only when the default is asked for without
    // PRINTER_ENUM_LOCAL; with both flags the full list stays.
    if ((flags & PRINTER_ENUM_DEFAULT) != 0 && (flags & PRINTER_ENUM_LOCAL) == 0)
        queues.erase(std::remove_if(queues.begin(), queues.end(),
                                    [](const QueueFacts& q) { return !q.isDefault; }),
                     queues.end());
    size_t bytes = queues.size() * sizeof(PRINTER_INFO_2);
    // Room for six strings per queue: the name twice, as printer and share name, then four others,
    // with 6 for their terminators. An unshared queue writes an empty share name, so the sum can
    // exceed what is used but never falls short. A string added to the record below must be
    // counted here too.
    for (const QueueFacts& q : queues)
        bytes += q.name.size() * 2 + q.deviceUri.size() + q.makeAndModel.size() + q.info.size() +
                 q.location.size() + 6;
    // The size is reported in a DWORD, so a larger sum must fail rather than be cut to a small
    // number.
    if (bytes > 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *needed = static_cast<DWORD>(bytes);
    if (buffer == nullptr || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(buffer, 0, bytes);
    auto* records = reinterpret_cast<PRINTER_INFO_2*>(buffer);
    // Strings start right behind the last record. The records point into this same buffer, so they
    // are valid only while it exists and stays in place.
    char* text = reinterpret_cast<char*>(buffer + queues.size() * sizeof(PRINTER_INFO_2));
    // Appends a string with its terminator and returns where it starts; text moves on to the next
    // free byte.
    auto put = [&text](const std::string& value) {
        char* at = text;
        std::memcpy(text, value.c_str(), value.size() + 1);
        text += value.size() + 1;
        return at;
    };
    for (size_t i = 0; i < queues.size(); ++i) {
        const QueueFacts& q = queues[i];
        PRINTER_INFO_2& record = records[i];
        record.pPrinterName = put(q.name);
        record.pShareName = put(q.shared ? q.name : "");
        record.pPortName = put(q.deviceUri);
        record.pDriverName = put(q.makeAndModel);
        record.pComment = put(q.info);
        record.pLocation = put(q.location);
        record.Attributes = PRINTER_ATTRIBUTE_QUEUED |
                            (q.isDefault ? PRINTER_ATTRIBUTE_DEFAULT : 0) |
                            (q.shared ? PRINTER_ATTRIBUTE_SHARED : 0) |
                            (q.remote ? PRINTER_ATTRIBUTE_NETWORK : PRINTER_ATTRIBUTE_LOCAL);
        // These pointers borrow from q.reasons, which outlives their use in the next statement.
        std::vector<const char*> reasons;
        for (const std::string& reason : q.reasons)
            reasons.push_back(reason.c_str());
        record.Status = PrinterStatusOf(q.state, reasons.data(), static_cast<int>(reasons.size()));
        if (!q.acceptingJobs)
            record.Status |= PRINTER_STATUS_NOT_AVAILABLE;
    }
    *returned = static_cast<DWORD>(queues.size());
    return TRUE;
}

// Checks that the queue can be read before giving out a handle, and stores the name ReadQueue
// reported. The result is null on failure. The caller owns the handle and must give it to
// ClosePrinter; the third argument is ignored.
BOOL OpenPrinter(const char* printerName, HANDLE* printer, void*) {
    if (printer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *printer = nullptr;
    QueueFacts queue;
    DWORD error = 0;
    if (!ReadQueue(printerName, queue, &error)) {
        SetLastError(error);
        return FALSE;
    }
    *printer = new PrinterHandle{queue.name};
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
    if (printer == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is deleted as a PrinterHandle, so it must come from OpenPrinter and be closed
    // just once.
    delete static_cast<PrinterHandle*>(printer);
    return TRUE;
}

// Returns the block size for mode 0, otherwise IDOK, IDCANCEL or -1 with the last error set. The
// result is assembled in a local block and copied at the end, so in and out may be the same
// memory, and out is unchanged on cancel or failure.
LONG DocumentProperties(HWND owner, HANDLE printer, const char* deviceName, DEVMODE* out,
                        const DEVMODE* in, DWORD mode) {
    const auto* handle = static_cast<const PrinterHandle*>(printer);
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // The size covers the driver part as well as the DEVMODE; out must have room for both, because
    // the copy below writes the whole block.
    if (mode == 0)
        return static_cast<LONG>(sizeof(PrinterSettingsBlock));
    if ((mode & DM_OUT_BUFFER) == 0 || out == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    QueueFacts queue;
    DWORD error = 0;
    // A device name given by the caller takes precedence over the one in the handle, which serves
    // when the name is null or empty.
    if (!ReadQueue(deviceName != nullptr && deviceName[0] != '\0' ? deviceName
                                                                  : handle->name.c_str(),
                   queue, &error)) {
        SetLastError(error);
        return -1;
    }
    PrinterSettingsBlock block;
    DefaultSettings(queue, block);
    // Only a block made for this queue is merged: another printer's paper numbers mean other
    // papers here.
    if ((mode & DM_IN_BUFFER) != 0 && in != nullptr && QueueOfSettings(in) == queue.name)
        MergeSettings(queue, *in, block.mode);
    LONG result = IDOK;
    if ((mode & DM_IN_PROMPT) != 0)
        result = PromptSettings(owner, queue, block.mode);
    if (result == IDOK)
        std::memcpy(out, &block, sizeof block);
    return result;
}

// Answers from the queue as it is now; the port and the settings are ignored, so a DEVMODE does
// not alter the result. A failed read gives -1, as an unknown capability does.
int DeviceCapabilities(const char* device, const char*, WORD capability, char* output,
                       const DEVMODE*) {
    QueueFacts queue;
    DWORD error = 0;
    if (!ReadQueue(device, queue, &error)) {
        SetLastError(error);
        return -1;
    }
    return WriteCapability(queue, capability, output);
}

// Accepts the dialog as its OK button would. m_dialog is set by PromptSettings for its own run;
// without a dialog this does nothing, and the same holds for the two methods below.
void CPrinterPropertiesRun::PressOK() {
    if (m_dialog != nullptr)
        m_dialog->accept();
}

void CPrinterPropertiesRun::PressCancel() {
    if (m_dialog != nullptr)
        m_dialog->reject();
}

// Changes the printer the dialog was built on, the same object whose page layout PromptSettings
// reads after OK.
void CPrinterPropertiesRun::SetLandscape(bool landscape) {
    if (m_dialog != nullptr && m_dialog->printer() != nullptr)
        m_dialog->printer()->setPageOrientation(landscape ? QPageLayout::Landscape
                                                          : QPageLayout::Portrait);
}
