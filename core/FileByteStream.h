// The buffered file stream that carries every file the program loads or saves.
#pragma once

#include "core/ByteStream.h"
#include "core/SaveJournal.h"
#include "platform/win32/WinTypes.h"

#include <string>

// 1 for a null path or when no file matches it, 0 for a read-only file, otherwise the result of
// deleting it. The clean-up after a failed save.
[[nodiscard]] int DeleteFileUnlessReadOnly(const char* path);

// A stream opened with exactly GENERIC_WRITE never touches its target before Close: it writes a
// temporary file beside the target (the folder of the path its symbolic links lead to), and a
// successful Close puts it in the target's place, keeping the old file's permissions. Any
// failure before that, CloseAndDelete and destruction remove only the temporary file, so a save
// that fails never destroys the file it was meant to replace. Streams with read access work
// in place.
class CFileByteStream : public CByteStream {
public:
    CFileByteStream();
    // The buffer size is rounded up to a multiple of STREAM_BUFFER_UNIT.
    explicit CFileByteStream(int32_t bufferBytes);
    ~CFileByteStream() override;

    CByteStream* Clone() override;
    [[nodiscard]] int Open(const char* path, uint32_t access) override;
    // Write-only like Open with GENERIC_WRITE, but the file never takes the place of another:
    // a name that is taken at Open, or by the time Close would move the file there, fails with
    // ERROR_ALREADY_EXISTS and leaves that file as it is. For writers that must not overwrite
    // what the user keeps, while a numbered name can still be tried after a lost race.
    [[nodiscard]] int OpenNew(const char* path);
    [[nodiscard]] int Close() override;
    int IsOpen() override;
    [[nodiscard]] uint32_t Read(void* buffer, uint32_t count) override;
    [[nodiscard]] int Write(const void* buffer, uint32_t count) override;
    [[nodiscard]] int Seek(int64_t offset, int32_t origin) override;
    [[nodiscard]] int Seek32(int32_t offset, int32_t origin) override;
    int64_t Tell() override;
    [[nodiscard]] uint32_t GetLength() override;
    int64_t GetLength64() override;
    [[nodiscard]] int Fill(uint32_t count) override;
    [[nodiscard]] int Flush() override;
    int64_t GetBufferedBytes() override;
    [[nodiscard]] int CloseAndDelete() override;
    [[nodiscard]] int Truncate() override;

    // Adopts an open handle at its current file position, writing in place. 1/0.
    [[nodiscard]] int AttachHandle(const char* fileName, HANDLE file, uint32_t fileAccess);
    // Writes pending output (a write-only stream also takes its target's place) and hands the
    // handle over at the stream's position; INVALID_HANDLE_VALUE when a write-only stream could
    // not complete its file.
    HANDLE DetachHandle();
    // 1 when the last Open found no file at its target. Kept after Close, so that the clean-up
    // of a failed save removes the target only when the save created it.
    int CreatedNewFile() const { return createdNew; }

    HANDLE handle;

private:
    int64_t Position() const { return bufferPos + (cursor - bufferStart); }
    int64_t EffectiveLength() const {
        int64_t position = Position();
        return length > position ? length : position;
    }
    bool ReadOnly() const { return access == GENERIC_READ; }
    bool Replacing() const { return !tempPath.empty(); }

    int64_t PendingSpan() const;
    [[nodiscard]] bool WritePendingSpan(int64_t* written);
    [[nodiscard]] bool PositionFile(int64_t position);
    void Advanced(int64_t bytes) {
        if (filePosition >= 0)
            filePosition += bytes;
    }
    [[nodiscard]] bool WriteAt(int64_t position, const uint8_t* data, int64_t count);
    [[nodiscard]] bool ReadFully(uint8_t* data, int64_t count, int64_t* got);
    [[nodiscard]] bool LoadBuffer(int64_t position, int64_t count, int64_t* got);
    void EndLoad(int64_t got);
    void Forget();
    [[nodiscard]] int CommitReplacement();
    void AbandonReplacement();
    [[nodiscard]] int CloseAndKeep();
    [[nodiscard]] int OpenForSave(const char* path, bool mayReplace);

    int32_t createdNew;
    // Where the handle's file pointer stands, as far as this stream moved it; -1 unknown.
    int64_t filePosition = -1;
    // Set while writing a temporary file in place of the target.
    std::string tempPath;
    // The temporary file noted for the next start, should this run die before the save ends.
    CSaveJournalNote tempNote;
    std::string targetPath;
    bool targetExisted;
    // Cleared by OpenNew: Close then moves the file only to a name that is still free.
    bool mayReplaceTarget;
    // The first failed write to the temporary file: its content is incomplete, so Close must
    // not put it in the target's place even when its own steps succeed.
    uint32_t firstWriteError;
};
