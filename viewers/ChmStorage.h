// The compiled-help storage: a CHM file's directory and its internal files, plain and
// LZX-compressed, read by libmspack with all of its input going through the program's streams.
// Shaped like the system's storage object that the compiled-help reader calls: a storage system
// that opens a file as a storage, whose streams are the internal files.
#pragma once

#include "platform/win32/WinOle.h"
#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CByteStream;

// Storage modes.
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
// Stat without the name: STATFLAG_NONAME, which the system's OLE header gives.

// The most bytes an internal file may have to be read: larger ones are refused before anything
// is decompressed, so that a damaged directory entry cannot make the reader produce gigabytes.
constexpr int64_t CHM_MAX_INTERNAL_FILE = int64_t{64} << 20;

struct ChmStat {
    uint64_t size; // bytes
};

class CChmStorage;

// One internal file, read from its start. It holds a reference to its storage.
class CChmStream : public CComRefCounted {
public:
    // size only: the name is never given.
    [[nodiscard]] HRESULT Stat(ChmStat* stat, DWORD flags);
    // Up to count bytes; *read gets how many. S_OK, or the storage's error when the file cannot
    // be decompressed (it is decompressed whole at the first read).
    [[nodiscard]] HRESULT Read(void* buffer, ULONG count, ULONG* read);

private:
    friend class CChmStorage;
    CChmStream(CChmStorage* storage, const void* entry, uint64_t size);
    ~CChmStream() override;

    CChmStorage* m_storage;
    const void* m_entry; // the directory entry (libmspack's record)
    uint64_t m_size;
    std::string m_data;
    bool m_loaded = false;
    uint64_t m_position = 0;
};

// An opened CHM file.
class CChmStorage : public CComRefCounted {
public:
    // Opens the internal file name (UTF-16; with or without its leading "/"). STGM_READ with
    // STGM_SHARE_DENY_WRITE only. S_OK; STG_E_FILENOTFOUND; STG_E_INVALIDPARAMETER;
    // STG_E_DOCFILECORRUPT for an entry whose place lies outside its section.
    [[nodiscard]] HRESULT OpenStream(const WCHAR* name, void* reserved1, DWORD mode,
                                     DWORD reserved2, CChmStream** stream);

    // The names of the internal files, directory order (files, then "::" meta files), for
    // enumeration.
    std::vector<std::string> InternalFileNames() const;

    // libmspack's input and output record.
    struct Io;

private:
    friend class CChmStorageSystem;
    friend class CChmStream;
    CChmStorage();
    ~CChmStorage() override;
    [[nodiscard]] HRESULT Open(const char* path, CByteStream* stream);
    // Decompresses an entry whole into data, at most size bytes.
    [[nodiscard]] HRESULT Extract(const void* entry, uint64_t size, std::string* data);

    Io* m_io = nullptr;
    void* m_decompressor = nullptr; // mschm_decompressor
    void* m_header = nullptr;       // mschmd_header
    std::string m_path;             // libmspack keeps the name it was given
    std::map<std::string, const void*> m_entries;
    uint64_t m_sectionLength = 0; // the LZX section's data, uncompressed, as its tables say
};

// The storage system: opens CHM files as storages.
class CChmStorageSystem {
public:
    // Opens the file at path (UTF-16) for reading. priority, exclude and reserved must be empty.
    // S_OK; STG_E_INVALIDPARAMETER; STG_E_FILENOTFOUND; STG_E_INVALIDHEADER for a file that is
    // no CHM file or whose headers are damaged; STG_E_READFAULT; STG_E_INSUFFICIENTMEMORY.
    [[nodiscard]] HRESULT StgOpenStorage(const WCHAR* path, void* priority, DWORD mode,
                                         void* exclude, DWORD reserved, CChmStorage** storage);
    // The same over a stream the caller keeps open (an archive item read in memory): the
    // storage reads it at its own positions.
    [[nodiscard]] HRESULT StgOpenStorageOnStream(CByteStream* stream, CChmStorage** storage);
};
