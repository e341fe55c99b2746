// The classic (Windows 3) metafile player: the records of a WMF held in memory, checked whole
// before any is played, and played one by one onto a DC the way the system's player plays them.
// Only the drawing records listed in the player play; escapes play nothing.
#pragma once

#include "formats/ui/MetafileSupport.h"
#include "platform/framework/WinGdi.h"

#include <cstdint>
#include <vector>

// WMF record functions the reader itself looks at.
constexpr uint16_t META_EOF = 0x0000;
constexpr uint16_t META_SETMAPMODE = 0x0103;
constexpr uint16_t META_SETVIEWPORTORG = 0x020D;
constexpr uint16_t META_SETVIEWPORTEXT = 0x020E;
constexpr uint16_t META_OFFSETVIEWPORTORG = 0x0211;
constexpr uint16_t META_SCALEVIEWPORTEXT = 0x0412;

struct WmfRecord {
    uint64_t offset; // of the record's size field in the metafile's bytes
    uint64_t size;   // bytes, the six of size and function included
    uint16_t function;
};

// A classic metafile in memory (what SetMetaFileBitsEx makes): its bytes, the 18-byte header
// first, and its records up to the end record.
struct Wmf {
    std::vector<uint8_t> bytes;
    uint16_t objectCount = 0;
    std::vector<WmfRecord> records;
};

// Takes the bytes of a metafile (the header first) and walks its records: each at least six
// bytes and inside the data, until the end record or the end of the data. 0, or
// ERR_METAFILE_FORMAT when a record does not fit.
[[nodiscard]] uint32_t MakeWmf(std::vector<uint8_t> bytes, Wmf* wmf);

// The state of one playback: the metafile's object table on the DC.
class WmfPlayback {
public:
    WmfPlayback(HDC dc, const Wmf& wmf);
    // Plays one record (what PlayMetaFileRecord does). A record that does not hold what its
    // function needs, names an object that is not there, or is not one the player knows, plays
    // nothing: FALSE.
    BOOL Play(const WmfRecord& record);

private:
    // A family's player, given a record with the parameter words its function needs.
    using Handler = BOOL (WmfPlayback::*)(const RecordBytes& p, uint16_t function);
    // What the player knows of a function: the fewest parameter words it needs, its family's
    // player, and the kind of object it creates (0 for none). Functions it does not list play
    // nothing.
    struct RecordKind {
        uint16_t function = 0;
        uint64_t minimumWords = 0;
        Handler play = nullptr;
        DWORD creates = 0;
    };
    using P = WmfPlayback;
    static const RecordKind kRows[];
    static const RecordKind& KindOf(uint16_t function);

    BOOL PlayState(const RecordBytes& p, uint16_t function);
    BOOL PlayMapping(const RecordBytes& p, uint16_t function);
    BOOL PlayClip(const RecordBytes& p, uint16_t function);
    BOOL PlaySaveRestore(const RecordBytes& p, uint16_t function);
    BOOL PlayShape(const RecordBytes& p, uint16_t function);
    BOOL PlayPolys(const RecordBytes& p, uint16_t function);
    BOOL PlaySelect(const RecordBytes& p, uint16_t function);
    BOOL PlayPaletteEntries(const RecordBytes& p, uint16_t function);
    BOOL PlayRegion(const RecordBytes& p, uint16_t function);
    BOOL PlayText(const RecordBytes& p, uint16_t function);
    BOOL PlayBlit(const RecordBytes& p, uint16_t function);
    HGDIOBJ MakeObject(const RecordBytes& p, uint16_t function);

    HDC m_dc;
    const Wmf& m_wmf;
    MetafileObjects m_objects;
    std::vector<uint8_t> m_scratch; // a Windows 3 bitmap made a DIB
};

// Called for each record in turn; 0 stops the walk.
typedef int (*WmfEnumProc)(HDC dc, WmfPlayback* playback, const WmfRecord* record, void* data);

// Walks the records (what EnumMetaFile does) within the playback bounds for a device of width
// by height pixels. FALSE when the walk stopped early.
[[nodiscard]] BOOL EnumWmf(HDC dc, const Wmf& wmf, WmfEnumProc proc, void* data, int64_t width,
                           int64_t height);
