/*
 * Asks the CUPS server, over libcups' default connection, which queues exist and what they offer,
 * and submits PDF files to them as jobs. ListQueues and ReadQueue both pass a destination through
 * ReadFacts, which reads the options that came with it. ReadQueue then fetches the destination's
 * detailed info and lets one helper per subject fill in papers, sources, resolutions, colour and
 * copies. A default is kept as an index into the list just filled, and stays -1 when that list is
 * empty. Failures are turned into Win32 codes for the caller.
 */
#include "platform/printing/CupsQueue.h"

#include "platform/printing/Spooler.h"
#include "platform/win32/WinError.h"

#include <cups/cups.h>
#include <cups/pwg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// What a failed request of the server becomes: the queue's absence, or the server's.
DWORD CodeOfLastError() {
    // cupsLastError holds the status of the latest request, so this has to run before another
    // request replaces it.
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return ERROR_INVALID_PRINTER_NAME;
    // A server that cannot be reached and a queue that takes no jobs are both a device that is
    // not ready; anything else is the request's own failure.
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL ||
        status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS || status == IPP_STATUS_ERROR_NOT_POSSIBLE)
        return ERROR_NOT_READY;
    return ERROR_GEN_FAILURE;
}

void SetError(DWORD* error, DWORD code) {
    if (error != nullptr)
        *error = code;
}

// cupsFreeDests frees a whole array and needs its length, so the deleter carries the count with
// it.
struct DestsDeleter {
    int count;
    void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};
struct DestDeleter {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct InfoDeleter {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

// A missing option and an empty one both come back as an empty string, so callers cannot tell them
// apart.
std::string OptionOf(const cups_dest_t& dest, const char* name) {
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value != nullptr ? value : "";
}

void ReadFacts(const cups_dest_t& dest, QueueFacts& queue) {
    queue.name = dest.name;
    queue.deviceUri = OptionOf(dest, "device-uri");
    queue.makeAndModel = OptionOf(dest, "printer-make-and-model");
    queue.info = OptionOf(dest, "printer-info");
    queue.location = OptionOf(dest, "printer-location");
    queue.isDefault = dest.is_default != 0;
    // Without the option strtoul reads 0 from the empty string, and the queue counts as local.
    const unsigned long type = std::strtoul(OptionOf(dest, "printer-type").c_str(), nullptr, 10);
    queue.remote = (type & CUPS_PRINTER_REMOTE) != 0;
    // The two comparisons differ on purpose in what silence means: a queue that does not say is
    // taken as not shared, but as accepting jobs, and below as idle.
    queue.shared = OptionOf(dest, "printer-is-shared") == "true";
    queue.acceptingJobs = OptionOf(dest, "printer-is-accepting-jobs") != "false";
    const std::string state = OptionOf(dest, "printer-state");
    queue.state = state.empty() ? IPP_PSTATE_IDLE : std::atoi(state.c_str());
    queue.reasons.clear();
    const std::string reasons = OptionOf(dest, "printer-state-reasons");
    // Splits at commas: "media-low,toner-empty" gives two entries, while "none" and empty pieces
    // are dropped, so a queue without troubles ends with an empty list. The last piece has no
    // comma, so the end of the string stands in for it and ends the loop.
    size_t start = 0;
    while (start < reasons.size()) {
        size_t comma = reasons.find(',', start);
        if (comma == std::string::npos)
            comma = reasons.size();
        std::string reason = reasons.substr(start, comma - start);
        if (!reason.empty() && reason != "none")
            queue.reasons.push_back(reason);
        start = comma + 1;
    }
}

// "tray-1" is shown as "Tray 1".
std::string ShownKeyword(const std::string& keyword) {
    std::string shown = keyword;
    bool wordStart = true;
    // Only a lower-case ASCII letter directly after a separator, or at the start, is raised. A
    // digit also ends the start of a word, so "iso_b5_176x250mm" becomes "Iso B5 176x250mm" with
    // its "x" and "mm" unchanged.
    for (char& c : shown) {
        if (c == '-' || c == '_') {
            c = ' ';
            wordStart = true;
        } else {
            if (wordStart && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            wordStart = false;
        }
    }
    return shown;
}

// Media are fetched by index, and the index has a meaning only within one selection, so the count
// and the fetches must use the same flags. An entry that cannot be fetched is skipped, so a
// position in queue.papers may differ from the CUPS index.
void ReadPapers(cups_dest_t* dest, cups_dinfo_t* info, QueueFacts& queue) {
    const int count =
        cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
    // Papers without a standard id are numbered from here in the order they are met. The numbers
    // are given out afresh at each read, so an id kept in a DEVMODE fits only while the queue
    // lists these papers in the same order.
    WORD nextOwn = DMPAPER_USER;
    for (int i = 0; i < count; ++i) {
        cups_size_t size = {};
        if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT,
                                     &size))
            continue;
        QueuePaper paper;
        paper.keyword = size.media;
        paper.id = PaperIdOfKeyword(paper.keyword);
        if (paper.id == 0)
            paper.id = nextOwn++;
        // The PPD name, such as "A4", is preferred for display; a medium without one shows its
        // tidied keyword.
        const pwg_media_t* known = pwgMediaForPWG(size.media);
        paper.name =
            known != nullptr && known->ppd != nullptr ? known->ppd : ShownKeyword(paper.keyword);
        paper.width = size.width;
        paper.length = size.length;
        paper.left = size.left;
        paper.right = size.right;
        paper.top = size.top;
        paper.bottom = size.bottom;
        queue.papers.push_back(paper);
    }
    // The queue's own default, not cupsGetDestMediaDefault's, which prefers the locale's paper.
    ipp_attribute_t* fallback = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media");
    // The default is looked up by keyword because the server names it rather than giving a
    // position. When it names none, or one that is not in the list, the first paper is taken.
    const char* keyword = fallback != nullptr ? ippGetString(fallback, 0, nullptr) : nullptr;
    for (size_t i = 0; keyword != nullptr && i < queue.papers.size(); ++i)
        if (queue.papers[i].keyword == keyword)
            queue.defaultPaper = static_cast<int>(i);
    if (queue.defaultPaper < 0 && !queue.papers.empty())
        queue.defaultPaper = 0;
}

void ReadSources(cups_dest_t* dest, cups_dinfo_t* info, QueueFacts& queue) {
    // A null answer means the queue names no trays; the list then stays empty and defaultSource
    // stays -1, which makes ApplyQueueSettings leave the tray out of the job.
    ipp_attribute_t* supported =
        cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "media-source");
    WORD nextOwn = DMBIN_USER;
    for (int i = 0; supported != nullptr && i < ippGetCount(supported); ++i) {
        const char* keyword = ippGetString(supported, i, nullptr);
        if (keyword == nullptr)
            continue;
        QueueSource source;
        source.keyword = keyword;
        source.id = SourceIdOfKeyword(source.keyword);
        if (source.id == 0)
            source.id = nextOwn++;
        source.name = ShownKeyword(source.keyword);
        queue.sources.push_back(source);
    }
    ipp_attribute_t* fallback = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media-source");
    const char* keyword = fallback != nullptr ? ippGetString(fallback, 0, nullptr) : nullptr;
    for (size_t i = 0; keyword != nullptr && i < queue.sources.size(); ++i)
        if (queue.sources[i].keyword == keyword)
            queue.defaultSource = static_cast<int>(i);
    if (queue.defaultSource < 0 && !queue.sources.empty())
        queue.defaultSource = 0;
}

// Servers may give dots per centimetre, which are converted and rounded to the nearest whole
// number: 118 per cm is 299.72 per inch and becomes 300. The list and the default both go through
// here, so they can be compared for equality.
std::pair<int, int> DotsPerInch(ipp_attribute_t* attribute, int index) {
    int down = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int across = ippGetResolution(attribute, index, &down, &units);
    if (units == IPP_RES_PER_CM) {
        across = static_cast<int>(across * 2.54 + 0.5);
        down = static_cast<int>(down * 2.54 + 0.5);
    }
    return {across, down};
}

void ReadResolutions(cups_dest_t* dest, cups_dinfo_t* info, QueueFacts& queue) {
    ipp_attribute_t* supported =
        cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
    // ippGetResolution has a meaning only for resolution values, so an attribute of another type
    // is passed over.
    if (supported != nullptr && ippGetValueTag(supported) == IPP_TAG_RESOLUTION)
        for (int i = 0; i < ippGetCount(supported); ++i)
            queue.resolutions.push_back(DotsPerInch(supported, i));
    ipp_attribute_t* fallback =
        cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
    if (fallback != nullptr && ippGetValueTag(fallback) == IPP_TAG_RESOLUTION) {
        const std::pair<int, int> chosen = DotsPerInch(fallback, 0);
        for (size_t i = 0; i < queue.resolutions.size(); ++i)
            if (queue.resolutions[i] == chosen)
                queue.defaultResolution = static_cast<int>(i);
    }
    // Without a usable default the last resolution listed is taken, unlike papers and trays, which
    // fall back to the first.
    if (queue.defaultResolution < 0 && !queue.resolutions.empty())
        queue.defaultResolution = static_cast<int>(queue.resolutions.size()) - 1;
}

void ReadColorAndCopies(cups_dest_t* dest, cups_dinfo_t* info, QueueFacts& queue) {
    ipp_attribute_t* modes =
        cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "print-color-mode");
    for (int i = 0; modes != nullptr && i < ippGetCount(modes); ++i) {
        const char* mode = ippGetString(modes, i, nullptr);
        // Set by any listed mode, so a queue that offers only "monochrome" has colorModes true and
        // color false.
        queue.colorModes = true;
        if (mode != nullptr && std::strcmp(mode, "color") == 0)
            queue.color = true;
    }
    ipp_attribute_t* mode = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "print-color-mode");
    const char* chosen = mode != nullptr ? ippGetString(mode, 0, nullptr) : nullptr;
    // Colour is the default only on a queue that offers it, and then when the server names "color"
    // or names no default.
    queue.colorDefault = queue.color && (chosen == nullptr || std::strcmp(chosen, "color") == 0);
    ipp_attribute_t* copies = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "copies");
    queue.copiesMax = 1;
    // A range of 1 to 99 gives 99; the lower end is not used. A missing attribute, or an upper end
    // below 1, leaves a single copy, so copiesMax is at least 1.
    if (copies != nullptr && ippGetValueTag(copies) == IPP_TAG_RANGE) {
        int upper = 1;
        ippGetRange(copies, 0, &upper);
        queue.copiesMax = upper > 0 ? upper : 1;
    } else if (copies != nullptr && ippGetValueTag(copies) == IPP_TAG_INTEGER) {
        queue.copiesMax = std::max(1, ippGetInteger(copies, 0));
    }
}

} // namespace

bool ListQueues(std::vector<QueueFacts>& queues, DWORD* error) {
    queues.clear();
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // The array gets its owner before the count is examined, so each return below frees it.
    std::unique_ptr<cups_dest_t, DestsDeleter> owner(dests, DestsDeleter{count});
    if (count <= 0) {
        // No queue is an answer; a server that cannot be reached is not.
        if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
            SetError(error, CodeOfLastError());
            return false;
        }
        return true;
    }
    for (int i = 0; i < count; ++i) {
        // A queue of the user's own options names an instance; the queue itself is listed once.
        if (dests[i].instance != nullptr)
            continue;
        QueueFacts queue;
        ReadFacts(dests[i], queue);
        queues.push_back(std::move(queue));
    }
    return true;
}

// Starts from a fresh QueueFacts, so that no list or default index of an earlier queue remains.
// When the detailed info cannot be fetched, the general facts are already filled in, so the
// contents count only after a true return.
bool ReadQueue(const char* name, QueueFacts& queue, DWORD* error) {
    queue = QueueFacts();
    if (name == nullptr || name[0] == '\0') {
        SetError(error, ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    std::unique_ptr<cups_dest_t, DestDeleter> dest(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr));
    // Here an unavailable server is the one failure told apart; other failures are reported as a
    // queue that does not exist.
    if (dest == nullptr) {
        const ipp_status_t status = cupsLastError();
        SetError(error, status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
                            ? ERROR_NOT_READY
                            : ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    ReadFacts(*dest, queue);
    // Declared after dest, so it is released before the destination it was made from.
    std::unique_ptr<cups_dinfo_t, InfoDeleter> info(
        cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
    if (info == nullptr) {
        SetError(error, CodeOfLastError());
        return false;
    }
    ReadPapers(dest.get(), info.get(), queue);
    ReadSources(dest.get(), info.get(), queue);
    ReadResolutions(dest.get(), info.get(), queue);
    ReadColorAndCopies(dest.get(), info.get(), queue);
    return true;
}

int SubmitPdfJob(const char* queue, const char* pdfPath, const char* title,
                 const JobOptions& options, DWORD* error) {
    // cupsAddOption grows the list and returns its new length. It replaces an option of the same
    // name, so the last value wins when options repeats a name.
    cups_option_t* list = nullptr;
    int count = 0;
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue, pdfPath, title, count, list);
    cupsFreeOptions(count, list);
    if (job <= 0) {
        SetError(error, CodeOfLastError());
        return 0;
    }
    return job;
}

// The match is exact and case-sensitive. Any other keyword gives 0, which ReadPapers takes as the
// sign to hand out an id of the queue's own.
WORD PaperIdOfKeyword(const std::string& keyword) {
    struct Known {
        const char* keyword;
        WORD id;
    };
    static const Known kKnown[] = {
        {"na_letter_8.5x11in", DMPAPER_LETTER},
        {"na_legal_8.5x14in", DMPAPER_LEGAL},
        {"iso_a3_297x420mm", DMPAPER_A3},
        {"iso_a4_210x297mm", DMPAPER_A4},
        {"iso_a5_148x210mm", DMPAPER_A5},
        {"iso_b5_176x250mm", DMPAPER_B5},
        {"na_executive_7.25x10.5in", DMPAPER_EXECUTIVE},
        {"na_ledger_11x17in", DMPAPER_TABLOID},
    };
    for (const Known& k : kKnown)
        if (keyword == k.keyword)
            return k.id;
    return 0;
}

// Works as PaperIdOfKeyword does: "tray-1" is not in the table, so ReadSources numbers it from
// DMBIN_USER.
WORD SourceIdOfKeyword(const std::string& keyword) {
    struct Known {
        const char* keyword;
        WORD id;
    };
    static const Known kKnown[] = {
        {"top", DMBIN_UPPER},
        {"bottom", DMBIN_LOWER},
        {"middle", DMBIN_MIDDLE},
        {"manual", DMBIN_MANUAL},
        {"envelope", DMBIN_ENVELOPE},
        {"auto", DMBIN_AUTO},
        {"large-capacity", DMBIN_LARGECAPACITY},
    };
    for (const Known& k : kKnown)
        if (keyword == k.keyword)
            return k.id;
    return 0;
}
