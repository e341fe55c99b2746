/*
 * Builds archive inputs for tests, reads them back through the code under test and through bsdtar
 * and 7z, and gives both sides as a Listing, so that a plain map comparison shows a difference.
 * The three listing functions share Normalise or FormatTime to agree on paths, sizes and date
 * text. For cases driven by test data, a fake handler serves items from one global spec:
 * InstallFakeHandlers must run before the archive is opened, and RemoveFakeHandlers takes the
 * factory out again. ScriptedQuestions answers extraction prompts from prepared vectors and
 * records what was asked.
 */
#include "tests/viewers/ArchiveTestSupport.h"

#include "core/FileByteStream.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "viewers/ArchiveExtraction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

std::string Files(const std::string& folder) {
    // "-mindepth 1" drops the folder itself, and the sort makes two results comparable, since find
    // gives names in directory order. Each name keeps its leading "./".
    return RunShellLineChecked("cd " + ShellQuote(folder) + " && find . -mindepth 1 | sort");
}

std::string MakeSampleTree() {
    std::string root = UniqueTestPath("-tree");
    // The touch comes last because creating a file changes the time of its parent folder. The tree
    // covers an empty folder, an empty file and 70000 random bytes, which hardly compress.
    RunShellLineChecked(
        "mkdir -p " + root + "/photos/2021/empty " + root + "/docs && cd " + root +
        " && printf 'first' > photos/a.jpg && head -c 70000 /dev/urandom > photos/2021/b.png"
        " && printf 'notes' > docs/notes.txt && printf '' > zero.bin && printf 'top' > top.txt"
        " && find . -exec touch -h -d '2021-03-04 05:06:07' {} +");
    return root;
}

void MakeTarOfZeros(const std::string& path, int mebibytes) {
    // Concatenated gzip members inflate as one stream, so a single compressed mebibyte can be
    // written count times. The entry size is count << 20, for example 3 gives 3145728, a multiple
    // of 512, so the zeros need no tar padding; the short texts are padded to 512 by hand. The
    // closing 1024 zero bytes are the end mark of a tar. The USTAR size field holds less than 8
    // GiB, so mebibytes must stay below 8192.
    RunToolChecked(
        {"/usr/bin/python3", "-c",
         "import gzip, sys, tarfile\n"
         "def header(name, size):\n"
         "    entry = tarfile.TarInfo(name)\n"
         "    entry.size = size\n"
         "    entry.mtime = 1614834367\n"
         "    return entry.tobuf(tarfile.USTAR_FORMAT)\n"
         "zeros = gzip.compress(bytes(1 << 20), 9)\n"
         "count = int(sys.argv[2])\n"
         "with open(sys.argv[1], 'wb') as out:\n"
         "    out.write(gzip.compress(header('first.txt', 5) + b'first'.ljust(512, b'\\0')"
         " + header('zeros.bin', count << 20)))\n"
         "    for _ in range(count):\n"
         "        out.write(zeros)\n"
         "    out.write(gzip.compress(header('last.txt', 4) + b'last'.ljust(512, b'\\0')"
         " + bytes(1024)))\n",
         path, std::to_string(mebibytes)});
}

// Compares the link target of each descriptor with the path, so the path must be absolute and
// spelled as the kernel reports it. With several descriptors on the file, the first one found
// gives the answer.
int64_t OpenFilePosition(const std::string& path) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        // A descriptor can vanish while the folder is walked; the error code overload then gives
        // an empty path, which matches no real name, instead of throwing.
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) != path)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        int64_t position = -1;
        // Reads word by word until the "pos:" label; the number after it is the offset in decimal.
        while (info >> key) {
            if (key == "pos:" && info >> position)
                return position;
        }
    }
    return -1;
}

namespace archive_test_support {

std::string FormatTime(const FILETIME& time, bool sevenZip) {
    // FILETIME counts 100-nanosecond ticks from 1601 in two 32-bit halves. All bits set means no
    // time and gives the empty text that ListedEntry uses for it.
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks == UINT64_MAX)
        return "";
    // Ten million ticks make a second, and 11644473600 seconds lie between 1601 and 1970. For
    // example 13259307967 seconds since 1601 become 1614834367, which is 2021-03-04 05:06:07 in
    // UTC.
    time_t seconds = static_cast<time_t>(ticks / 10000000u) - 11644473600LL;
    struct tm parts;
    gmtime_r(&seconds, &parts);
    char text[64];
    if (sevenZip) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    } else {
        // bsdtar shows the time of day for the last half year, the year otherwise.
        time_t now = std::time(nullptr);
        // The window is 15768000 seconds, or 182.5 days, to either side of now. The same file
        // therefore changes its text as it ages, and a fixed time from 2021 stays in the year
        // form.
        bool recent = seconds > now - 365 * 86400 / 2 && seconds < now + 365 * 86400 / 2;
        std::strftime(text, sizeof text, recent ? "%b %e %H:%M" : "%b %e  %Y", &parts);
    }
    return text;
}

// Brings tool names to the form TreeListing builds: "./photos/2021/" becomes "photos/2021". A lone
// "./" becomes empty, while "." stays as it is, so callers that skip the root test for both.
std::string Normalise(std::string name) {
    while (name.rfind("./", 0) == 0)
        name.erase(0, 2);
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

} // namespace archive_test_support

Listing TreeListing(const CArchiveContext* context, bool sevenZipTimes, bool withFolders) {
    Listing listing;
    // An explicit stack of folders still to visit, each with the prefix for its children. The
    // visiting order doesn't matter because Listing is a sorted map. The root's prefix is empty
    // and it gets no entry of its own.
    std::vector<std::pair<const ArchiveItemNode*, std::string>> pending = {{context->root, ""}};
    while (!pending.empty()) {
        // The binding copies the pair; a reference would dangle after the pop_back that follows.
        auto [node, prefix] = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < ArchiveFolderCount(node); ++i) {
            const ArchiveItemNode* child = ArchiveChildFolder(node, i);
            std::string path = prefix + child->name;
            if (withFolders) {
                ListedEntry& entry = listing[path];
                entry.isDir = true;
                entry.size = sevenZipTimes ? 0 : 0;
                entry.time = archive_test_support::FormatTime(child->lastWriteTime, sevenZipTimes);
            }
            // Folders are pushed even when they aren't listed, since their files still have to be.
            // The slash is added here: "photos" hands "photos/" to its children.
            pending.push_back({child, path + "/"});
        }
        for (int32_t i = 0; i < ArchiveFileCount(node); ++i) {
            const ArchiveItemNode* child = ArchiveChildFile(node, i);
            ListedEntry& entry = listing[prefix + child->name];
            entry.size = static_cast<int64_t>(child->size);
            entry.time = archive_test_support::FormatTime(child->lastWriteTime, sevenZipTimes);
        }
    }
    return listing;
}

Listing BsdtarListing(const std::string& archive, bool withFolders) {
    Listing listing;
    std::istringstream lines(RunShellLineChecked("bsdtar -tvf " + ShellQuote(archive)));
    std::string line;
    while (std::getline(lines, line)) {
        // mode links owner group size month day year-or-time name
        std::istringstream fields(line);
        std::string mode, links, owner, group, size, month, day, yearOrTime;
        fields >> mode >> links >> owner >> group >> size >> month >> day >> yearOrTime;
        std::string name;
        // Takes the rest of the line rather than one word, so spaces inside a name survive; only
        // the column gap before it is removed.
        std::getline(fields, name);
        name.erase(0, name.find_first_not_of(' '));
        // Links show their target after the name.
        size_t arrow = mode[0] == 'l' ? name.find(" -> ") : name.find(" link to ");
        if (arrow != std::string::npos)
            name.erase(arrow);
        name = archive_test_support::Normalise(name);
        if (name.empty() || name == ".")
            continue;
        bool isDir = mode[0] == 'd';
        if (isDir && !withFolders)
            continue;
        ListedEntry& entry = listing[name];
        entry.isDir = isDir;
        entry.size = std::stoll(size);
        // Rebuild the date with the widths bsdtar uses.
        char text[64];
        bool isTime = yearOrTime.find(':') != std::string::npos;
        // Must give the same text as FormatTime: "Mar", "4" and "2021" become "Mar  4  2021", with
        // two spaces before a year, and one before a time as in "Mar  4 05:06".
        std::snprintf(text, sizeof text, isTime ? "%s %2s %s" : "%s %2s  %s", month.c_str(),
                      day.c_str(), yearOrTime.c_str());
        entry.time = text;
    }
    return listing;
}

Listing SevenZipListing(const std::string& archive, bool withFolders) {
    Listing listing;
    std::istringstream lines(RunShellLineChecked("7z l -slt " + ShellQuote(archive)));
    std::string line;
    bool inItems = false;
    std::string path;
    bool seen = false;
    ListedEntry entry;
    // A compressed single stream's item may come without a path.
    auto flush = [&] {
        if (seen && (withFolders || !entry.isDir)) {
            if (entry.isDir)
                entry.size = 0;
            listing[archive_test_support::Normalise(path)] = entry;
        }
        path.clear();
        seen = false;
        entry = ListedEntry();
    };
    while (std::getline(lines, line)) {
        // The properties before this line describe the archive itself, including a Path of its
        // own, and must not become an item.
        if (line == "----------") {
            inItems = true;
            continue;
        }
        if (!inItems)
            continue;
        if (line.empty()) {
            flush();
            continue;
        }
        size_t equals = line.find(" = ");
        // Splits at the first " = ", so a value may contain the same characters again. A line such
        // as "Size =" has no trailing space and no match; dropping its last two characters leaves
        // "Size" with an empty value.
        std::string key = line.substr(0, equals == std::string::npos ? line.size() - 2 : equals);
        std::string value = equals == std::string::npos ? "" : line.substr(equals + 3);
        seen = true;
        if (key == "Path")
            path = value;
        else if (key == "Folder")
            entry.isDir = entry.isDir || value == "+";
        else if (key == "Attributes")
            entry.isDir = entry.isDir || value.rfind("D", 0) == 0;
        else if (key == "Size")
            entry.size = value.empty() ? -1 : std::stoll(value);
        else if (key == "Modified")
            entry.time = value.substr(0, 19);
    }
    // The output may end without a blank line, which would lose the last item.
    flush();
    return listing;
}

// On a null return the result may still be S_OK, because it reports the opening only and not the
// loading of the item tree; callers must test the pointer too.
ContextPtr OpenFile(const std::string& path, FileType format, HRESULT* result) {
    auto* stream = new CFileByteStream;
    if (!stream->Open(path.c_str(), GENERIC_READ)) {
        delete stream;
        if (result != nullptr)
            *result = E_FAIL;
        return nullptr;
    }
    // From here the smart pointer calls Release on each early return.
    ContextPtr context(new CArchiveContext(0));
    HRESULT opened = OpenArchive(context.get(), stream, format, 1);
    if (result != nullptr)
        *result = opened;
    // Compares with S_OK itself, since S_FALSE is a success code in COM terms but means here that
    // nothing was opened.
    if (opened != S_OK)
        return nullptr;
    if (context->LoadItemTree(nullptr) != S_OK)
        return nullptr;
    return context;
}

// ---------------------------------------------------------------------------------------------
// Fake handlers

FakeItem MakeFakeItem(const std::string& path, bool isDir, const std::string& data) {
    FakeItem item;
    item.path = path;
    item.isDir = isDir;
    item.data = data;
    // The size follows the data; a test that wants them to disagree, or the size to be absent,
    // changes the fields afterwards.
    item.size = data.size();
    return item;
}

namespace archive_test_support {

// Shared by all fake handlers, because the factory signature has no room for test data. Handlers
// read the spec at each call and keep no copy, so replacing it also changes what handlers already
// made will report.
FakeArchiveSpec g_spec;
std::vector<int> g_unavailable;
std::vector<int> g_asked;

// A readable, seekable stream over its own copy of the bytes. The private destructor keeps outside
// code from deleting it directly or putting it on the stack.
class MemoryInStream final
    : public CComObjectBase<ComInterface<IInStream, &IID_IInStream, &IID_ISequentialInStream>> {
public:
    explicit MemoryInStream(std::string data) : m_data(std::move(data)) {}
    HRESULT Read(void* data, uint32_t size, uint32_t* processed) override {
        // Clamps to what is left: asking for 10 bytes of a one-byte stream gives 1, then 0. The
        // end is shown by S_OK with a count of 0, not by an error.
        uint32_t take = static_cast<uint32_t>(
            std::min<uint64_t>(size, m_position < m_data.size() ? m_data.size() - m_position : 0));
        std::memcpy(data, m_data.data() + m_position, take);
        m_position += take;
        if (processed != nullptr)
            *processed = take;
        return S_OK;
    }
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override {
        // Origin 0 counts from the start, 1 from the current position, and other values from the
        // end.
        int64_t base = origin == 0   ? 0
                       : origin == 1 ? static_cast<int64_t>(m_position)
                                     : static_cast<int64_t>(m_data.size());
        m_position = static_cast<uint64_t>(base + offset);
        if (newPosition != nullptr)
            *newPosition = m_position;
        return S_OK;
    }

private:
    ~MemoryInStream() override = default;
    std::string m_data;
    uint64_t m_position = 0;
};

// Plays an archive format whose content comes from g_spec; the stream it opens only decides
// whether the format fits.
class FakeHandler final
    : public CComObjectBase<ComInterface<IInArchive, &IID_IInArchive>,
                            ComInterface<IInArchiveGetStream, &IID_IInArchiveGetStream>> {
public:
    explicit FakeHandler(uint8_t formatByte) : m_formatByte(formatByte) {}
    HRESULT Open(IInStream* stream, const uint64_t*, IArchiveOpenCallback*) override {
        uint8_t first = 0;
        uint32_t got = 0;
        uint64_t position = 0;
        // Goes back to the start first, as an earlier reader may have moved the stream. An empty
        // stream gives a count of 0 and so S_FALSE, the answer for a format that doesn't match.
        stream->Seek(0, 0, &position);
        stream->Read(&first, 1, &got);
        return got == 1 && first == m_formatByte ? S_OK : S_FALSE;
    }
    HRESULT Close() override { return S_OK; }
    HRESULT GetNumberOfItems(uint32_t* count) override {
        *count = static_cast<uint32_t>(g_spec.items.size());
        return S_OK;
    }
    HRESULT GetProperty(uint32_t index, PROPID property, PROPVARIANT* value) override {
        // Clearing first means a property without a case, or one the item lacks, comes back as an
        // empty variant together with S_OK.
        PropVariantClear(value);
        const FakeItem& item = g_spec.items.at(index);
        switch (property) {
        case kpidPath:
            value->vt = VT_BSTR;
            // The string is allocated for the caller, who frees it by clearing the variant.
            value->bstrVal = Utf8ToBstr(item.path.c_str());
            break;
        case kpidIsDir:
            value->vt = VT_BOOL;
            value->boolVal = item.isDir ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case kpidSize:
            if (item.hasSize) {
                value->vt = VT_UI8;
                value->uhVal = item.size;
            }
            break;
        case kpidAttrib:
            value->vt = VT_UI4;
            value->ulVal = item.attributes;
            break;
        case kpidMTime:
            // A high half of all ones marks an item without a time, and the variant stays empty.
            if (item.mtime.dwHighDateTime != 0xFFFFFFFFu) {
                value->vt = VT_FILETIME;
                value->filetime = item.mtime;
            }
            break;
        case kpidEncrypted:
            value->vt = VT_BOOL;
            value->boolVal = item.encrypted ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        default:
            break;
        }
        return S_OK;
    }
    HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t,
                    IArchiveExtractCallback* callback) override {
        std::vector<uint32_t> wanted;
        // Null indices ask for every item, and count is then not used.
        if (indices == nullptr) {
            for (uint32_t i = 0; i < g_spec.items.size(); ++i)
                wanted.push_back(i);
        } else {
            wanted.assign(indices, indices + count);
        }
        for (uint32_t index : wanted) {
            ISequentialOutStream* out = nullptr;
            HRESULT result = callback->GetStream(index, &out, kAskExtract);
            // Only E_ABORT ends the whole run. Otherwise a null stream means the callback doesn't
            // want this item, which is passed over without PrepareOperation or a result.
            if (result == E_ABORT)
                return result;
            if (out == nullptr)
                continue;
            callback->PrepareOperation(kAskExtract);
            const std::string& data = g_spec.items[index].data;
            int32_t operation = kOperationOK;
            // Writes in pieces of at most 4096 bytes, so 10000 bytes go out as 4096, 4096 and
            // 1808. An item without data makes no write but still reports kOperationOK.
            for (size_t at = 0; at < data.size(); at += 4096) {
                uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(4096, data.size() - at));
                uint32_t written = 0;
                // A short write counts as a failure even with S_OK. It ends this item only; the
                // loop goes on with the next.
                if (out->Write(data.data() + at, chunk, &written) != S_OK || written != chunk) {
                    operation = kOperationWriteError;
                    break;
                }
            }
            // Gives back the reference from GetStream before the result is reported.
            out->Release();
            callback->SetOperationResult(operation);
        }
        return S_OK;
    }
    HRESULT GetArchiveProperty(PROPID property, PROPVARIANT* value) override {
        PropVariantClear(value);
        // With the default of -1 the variant stays empty, so no main item is announced.
        if (property == kpidMainSubfile && g_spec.mainSubfile >= 0) {
            value->vt = VT_UI4;
            value->ulVal = static_cast<uint32_t>(g_spec.mainSubfile);
        }
        return S_OK;
    }
    // The stream holds a single byte, the one Open compares. An item with empty data passes on
    // this handler's own format byte, while the first byte of other data picks the format that
    // opens next.
    HRESULT GetStream(uint32_t index, ISequentialInStream** stream) override {
        // The content of every item is opened by the same format again: a chain without end.
        std::string data(1, static_cast<char>(g_spec.items.at(index).data.empty()
                                                  ? m_formatByte
                                                  : g_spec.items[index].data[0]));
        *stream = new MemoryInStream(data);
        return S_OK;
    }

private:
    ~FakeHandler() override = default;
    uint8_t m_formatByte;
};

HRESULT FakeFactory(const GUID* classId, const GUID* interfaceId, void** object) {
    for (int row = 0; row < ARCHIVE_FORMAT_COUNT; ++row) {
        if (*classId == ArchiveClassId(row)) {
            // Recorded before the availability check, so rows that are refused also show up in
            // FakeRowsAsked.
            g_asked.push_back(row);
            for (int unavailable : g_unavailable) {
                if (unavailable == row)
                    return CLASS_E_CLASSNOTAVAILABLE;
            }
            // The object is handed out as an IInArchive pointer, cast before it turns into void*,
            // because the caller will read it back as exactly that interface.
            if (!(*interfaceId == IID_IInArchive))
                return E_NOINTERFACE;
            *object = static_cast<IInArchive*>(new FakeHandler(ArchiveFormatTable[row].formatByte));
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

} // namespace archive_test_support

void InstallFakeHandlers(const FakeArchiveSpec& spec, const std::vector<int>& unavailableRows) {
    // The state is in place before the factory is set, so the first object made already sees the
    // new spec and an empty record.
    archive_test_support::g_spec = spec;
    archive_test_support::g_unavailable = unavailableRows;
    archive_test_support::g_asked.clear();
    SetArchiveObjectFactory(archive_test_support::FakeFactory);
}

// Leaves the spec and the record alone, so FakeRowsAsked can still be read until the next install
// clears it.
void RemoveFakeHandlers() {
    SetArchiveObjectFactory(nullptr);
}

// Returns the live vector, not a copy: a kept reference sees later requests and the clearing.
const std::vector<int>& FakeRowsAsked() {
    return archive_test_support::g_asked;
}

// ---------------------------------------------------------------------------------------------
// Questions

void ScriptedQuestions::ShowStatus(const ExtractStatusInfo* info) {
    // A null target is stored as an empty string, so the vector has one entry for each call.
    statusTargets.push_back(info->targetPath != nullptr ? info->targetPath : "");
}

int32_t ScriptedQuestions::AskOverwrite(OverwriteRequest* request) {
    overwriteTargets.push_back(request->targetPath);
    // Without scripted answers the one already in the request is returned. With two answers, the
    // fourth call has overwriteAsked at 3 and takes index 1, the last.
    int32_t answer =
        overwriteAnswers.empty()
            ? request->answer
            : overwriteAnswers[std::min<size_t>(overwriteAsked, overwriteAnswers.size() - 1)];
    ++overwriteAsked;
    return answer;
}

int ScriptedQuestions::AskPassword(ArchivePasswordRequest* request) {
    // The count goes up on cancelled turns as well, so passwordAsked is the number of prompts. An
    // empty string within the list cancels that one turn, and later entries still serve later
    // prompts.
    size_t turn = static_cast<size_t>(passwordAsked++);
    if (turn >= passwords.size() || passwords[turn].empty())
        return 0;
    // Writes at most capacity bytes with the closing zero, so a longer password is cut to fit.
    std::snprintf(request->buffer, request->capacity, "%s", passwords[turn].c_str());
    return 1;
}
