// The compiled-help file reader: the #SYSTEM records, the string and URL tables, the window
// definitions and the contents sitemap of a CHM file, read through the compiled-help storage;
// the addresses of its topics; and the shape of its contents tree.
#pragma once

#include "core/Arrays.h"
#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"
#include "viewers/ChmStorage.h"

#include <cstdint>
#include <string>
#include <vector>

class CByteStream;
class CChmFile;

// The largest #SYSTEM, #STRINGS, #URLSTR, #URLTBL, #TOPICS or #WINDOWS file taken: the tables
// built from them stay a bounded size whatever a damaged file says.
constexpr int64_t CHM_MAX_TABLE_FILE = int64_t{4} << 20;
// The most contents entries kept; a sitemap with more is read that far.
constexpr int32_t CHM_MAX_CONTENTS_ENTRIES = 200000;
// The contents tree is at most this deep; deeper entries join the deepest level.
constexpr int32_t CHM_MAX_TREE_DEPTH = 64;

// One text of #STRINGS.
struct ChmStringEntry {
    uint32_t offset; // from the start of #STRINGS
    int32_t cut;     // 1 when the text ran to the end of its 4096-byte block without a NUL
    const char* text;
};

// One record of #URLSTR.
struct ChmUrlStrEntry {
    const char* localName;
    uint32_t offset; // of the record in #URLSTR
    uint32_t value1;
    uint32_t value2;
};

// One record of #URLTBL.
struct ChmUrlTblEntry {
    uint32_t offset; // of the record in #URLTBL
    uint32_t values[3];
};

// One "li" of the contents sitemap.
struct ChmTocEntry {
    CChmFile* owner;
    int32_t depth;      // 0 for the outermost list
    int32_t imageIndex; // ImageNumber - 1; 0 when absent
    char* name;         // heap texts, null when the sitemap gives none
    char* local;
    char* merge;
};

// The sitemap's callback: properties flag, kind (0 a new item, 1 a parameter), depth, the
// parameter's name (lower case) and value; 0 to go on.
constexpr int32_t SITEMAP_ITEM = 0;
constexpr int32_t SITEMAP_PARAMETER = 1;
typedef HRESULT (*ChmSitemapCallback)(int32_t properties, int32_t kind, int32_t depth,
                                      const char* name, const char* value, void* user)
    __attribute__((warn_unused_result));

// Reads a sitemap (the HTML form of a contents or index file). The first non-zero result of the
// callback ends the parse and is returned; STG_E_INSUFFICIENTMEMORY without memory.
[[nodiscard]] HRESULT ParseSitemap(const char* text, int64_t size, ChmSitemapCallback callback,
                                   void* user);

// Reads the internal file name of storage into a new heap buffer (std::free). With buffer null
// only the size is asked for. A file larger than CHM_MAX_INTERNAL_FILE gives
// STG_E_INSUFFICIENTMEMORY; an empty one no buffer; *size is the bytes really read.
[[nodiscard]] HRESULT ReadChmInternalFile(CChmStorage* storage, const WCHAR* name, uint8_t** buffer,
                                          int64_t* size);

// The address of a topic of the file at path: "mk:@MSITStore:" and the path, "::" and the
// topic; a reference to another compiled-help file ("other.chm::/topic.htm") names a file in
// the same folder by its bare name. A leading "mk:@MSITStore:", "its:" or "ms-its:" of the
// reference is dropped first. False for no reference or path, and for a reference whose file
// part is not a bare file name.
[[nodiscard]] bool BuildChmTopicAddress(const char* path, const char* reference,
                                        std::string* address);

// What shows a topic: the compiled-help viewer's HTML view.
class CChmTopicView {
public:
    virtual ~CChmTopicView() = default;
    virtual void Navigate(const char* address, DWORD flags, const char* targetFrame,
                          const char* headers, const void* postData, DWORD postLength) = 0;
};

// The place of each contents entry in the tree: its parent entry (-1 for the root) and whether
// entries hang below it.
struct ChmTreeLink {
    int32_t parent;
    bool hasChildren;
};
// Links for every entry of contents, in list order: a deeper next entry hangs below the entry
// before it, a shallower one climbs one level per level of difference.
[[nodiscard]] bool ComputeContentsTree(const RecordArray* contents,
                                       std::vector<ChmTreeLink>* links);

class CChmFile {
public:
    CChmFile();
    virtual ~CChmFile();
    CChmFile(const CChmFile&) = delete;
    CChmFile& operator=(const CChmFile&) = delete;

    // Opens the file and reads its tables and contents. STG_E_INVALIDPARAMETER without a path;
    // STG_E_INSUFFICIENTMEMORY; the storage's error; S_OK with nothing opened for a path that
    // has no UTF-16 form; otherwise the result of reading the contents.
    [[nodiscard]] HRESULT Open(const char* path);
    // The same over a stream the caller keeps open; path names the file in topic addresses.
    [[nodiscard]] HRESULT OpenOnStream(CByteStream* stream, const char* path);
    // The contents file's name: #SYSTEM record 0, else through record 11 and the URL tables,
    // else through the first window definition. Null when none is found.
    const WCHAR* GetContentsFileName();
    // Builds the topic's address and has the view show it; nothing for no reference or view.
    void ShowTopic(const char* reference, CChmTopicView* view) const;

    // The internal files' contents as tables; Open calls these, and they take any bytes.
    // S_OK or STG_E_INSUFFICIENTMEMORY.
    [[nodiscard]] HRESULT ReadSystem(const uint8_t* data, int64_t size);
    [[nodiscard]] HRESULT ReadStrings(const uint8_t* data, int64_t size);
    [[nodiscard]] HRESULT ReadUrlStrings(const uint8_t* data, int64_t size);
    [[nodiscard]] HRESULT ReadUrlTable(const uint8_t* data, int64_t size);
    [[nodiscard]] HRESULT KeepTopics(uint8_t* data, int64_t size);  // takes the heap block over
    [[nodiscard]] HRESULT KeepWindows(uint8_t* data, int64_t size); // takes the heap block over
    [[nodiscard]] HRESULT ReadContents(const char* text, int64_t size);

    const char* Path() const { return m_path; }
    uint32_t SystemVersion() const { return m_systemVersion; }
    [[nodiscard]] uint32_t Record7() const { return m_record7; }
    [[nodiscard]] uint32_t Record11() const { return m_record11; }
    const char* DefaultTopic() const { return m_defaultTopic; }
    const WCHAR* Title() const { return m_title; }
    const WCHAR* CompiledFileName() const { return m_compiledFileName; }
    const RecordArray* Strings() const { return m_strings; }
    const RecordArray* UrlStrings() const { return m_urlStrings; }
    const RecordArray* UrlTable() const { return m_urlTable; }
    int64_t TopicCount() const { return m_topicsCount; }
    const RecordArray* Contents() const { return m_contents; }
    CChmStorage* Storage() const { return m_root; }

private:
    [[nodiscard]] HRESULT OpenStorage(const char* path, CByteStream* stream);
    [[nodiscard]] HRESULT ReadTables();
    const ChmStringEntry* FindString(uint32_t offset, int32_t* index) const;
    void FreeStrings();
    void FreeUrlStrings();
    [[nodiscard]] static HRESULT OnSitemap(int32_t properties, int32_t kind, int32_t depth,
                                           const char* name, const char* value, void* user);

    char* m_path = nullptr;
    CChmStorageSystem* m_storageSystem = nullptr;
    CChmStorage* m_root = nullptr;
    uint32_t m_systemVersion = 0;
    uint32_t m_record7 = 0;
    uint32_t m_record11 = 0;
    char* m_defaultTopic = nullptr;
    WCHAR* m_contentsFileName = nullptr;
    WCHAR* m_title = nullptr;
    WCHAR* m_compiledFileName = nullptr;
    RecordArray* m_strings = nullptr;
    uint8_t* m_stringsData = nullptr; // the texts point into it
    RecordArray* m_urlStrings = nullptr;
    uint8_t* m_urlStringsData = nullptr;
    RecordArray* m_urlTable = nullptr;
    uint8_t* m_topicsData = nullptr;
    int64_t m_topicsCount = 0;
    uint8_t* m_windowsData = nullptr;
    int64_t m_windowsSize = 0;
    RecordArray* m_contents = nullptr;
};
