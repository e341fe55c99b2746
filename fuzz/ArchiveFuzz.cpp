// The archive client on arbitrary bytes: the first byte picks one of the rows the library reads,
// the rest is the archive. It is opened with the nested descent, its item tree built, and every
// item extracted into a counting sink that stops each item at 16 MiB.
#include "core/MemoryByteStream.h"
#include "fuzz/FuzzSupport.h"
#include "viewers/ArchiveClient.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRows[] = {0, 1, 2, 4, 5, 6, 7, 11, 13, 14, 16, 18, 33, 40, 41, 42};
constexpr uint64_t kItemLimit = 16u << 20;

class CountingSink final
    : public CComUncountedObject<ComInterface<ISequentialOutStream, &IID_ISequentialOutStream>> {
public:
    HRESULT Write(const void*, uint32_t size, uint32_t* processed) override {
        if (processed != nullptr)
            *processed = 0;
        if (written + size > kItemLimit)
            return S_FALSE;
        written += size;
        if (processed != nullptr)
            *processed = size;
        return S_OK;
    }
    uint64_t written = 0;
};

// Answers the library's extraction calls itself: no file is made.
class CountingCallback final
    : public CComUncountedObject<
          ComInterface<IArchiveExtractCallback, &IID_IArchiveExtractCallback>> {
public:
    HRESULT SetTotal(uint64_t) override { return S_OK; }
    HRESULT SetCompleted(const uint64_t*) override { return S_OK; }
    HRESULT GetStream(uint32_t, ISequentialOutStream** stream, int32_t) override {
        sink.written = 0;
        *stream = &sink;
        return S_OK;
    }
    HRESULT PrepareOperation(int32_t) override { return S_OK; }
    HRESULT SetOperationResult(int32_t) override { return S_OK; }
    CountingSink sink;
};

} // namespace

// libarchive sizes some buffers from header fields before it has the bytes (a cpio name of
// 3.5 GB): the allocation is virtual and only touched as data arrives, so the resident-memory
// limit still stands, while the single-allocation limit that defaults to it is raised.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> arguments;
    static char limit[] = "-malloc_limit_mb=65536";
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, limit);
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    int row = kRows[data[0] % (sizeof kRows / sizeof kRows[0])];
    auto* stream = new CMemoryByteStream;
    if (!OpenFuzzInput(*stream, data + 1, size - 1)) {
        delete stream;
        return 0;
    }
    auto* context = new CArchiveContext(0);
    if (OpenArchive(context, stream, 1000 + row, 1) == S_OK &&
        context->LoadItemTree(nullptr) == S_OK) {
        CountingCallback callback;
        context->Innermost()->Extract(nullptr, 0xFFFFFFFFu, 0, &callback);
    }
    context->Release();
    return 0;
}
