/*
 * Walks the blocks of an image-resource section, checking each header against the section's end
 * before its id, name and size go to the callback. Each block is reached by a seek to a computed
 * position, and the same struct carries the input in and the error code out.
 */
#include "metadata/PhotoshopResources.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "platform/win32/WinError.h"

namespace {

// The smallest block: signature, id, an empty name with its pad byte, and the size, less one.
constexpr int64_t kMinimumBlockTail = 7;

// A short read can leave the stream's error at 0; end of file is reported then, so this path never
// fails with a zero code.
int Fail(PhotoshopResourceReader* reader, uint32_t code) {
    reader->error = code != 0 ? code : static_cast<uint32_t>(ERROR_HANDLE_EOF);
    return 0;
}

} // namespace

int ReadPhotoshopResources(PhotoshopResourceReader* reader) {
    if (reader == nullptr || reader->stream == nullptr)
        return 0;
    CByteStream* stream = reader->stream;
    reader->error = 0;
    int64_t start = reader->sectionStart;
    int64_t length = reader->sectionLength;
    // Compares with what is left after start, so no sum can overflow.
    if (start < 0 || length < 0 || start > reader->streamLength ||
        length > reader->streamLength - start)
        return Fail(reader, ERR_PSD_TRUNCATED);
    int64_t end = start + length;
    int64_t position = start;
    while (end - position > kMinimumBlockTail) {
        uint8_t head[6];
        if (!stream->Seek(position, 0) || stream->Read(head, sizeof(head)) != sizeof(head))
            return Fail(reader, stream->error);
        if (head[0] != '8' || head[1] != 'B' || head[2] != 'I' || head[3] != 'M')
            return Fail(reader, ERR_PSD_FORMAT);
        uint16_t id = LoadBe16(head + 4);
        // Room for the length byte and the 255 characters it can announce.
        uint8_t name[256];
        name[0] = stream->ReadByte();
        if (stream->error != 0)
            return Fail(reader, stream->error);
        uint32_t nameLength = name[0];
        if (nameLength != 0 && stream->Read(name + 1, nameLength) != nameLength)
            return Fail(reader, stream->error);
        // The name field, length byte included, is padded to an even size.
        int64_t nameField = (1 + nameLength + 1) & ~int64_t(1);
        // An empty name gives a field of 2 bytes; 4 or 5 characters both give 6.
        int64_t sizeAt = position + 6 + nameField;
        if (sizeAt + 4 > end)
            return Fail(reader, ERR_PSD_TRUNCATED);
        if (!stream->Seek(sizeAt, 0))
            return Fail(reader, stream->error);
        uint32_t size = stream->ReadUInt32(BYTE_ORDER_BIG);
        if (stream->error != 0)
            return Fail(reader, stream->error);
        int64_t dataAt = sizeAt + 4;
        int64_t next = dataAt + ((static_cast<int64_t>(size) + 1) & ~int64_t(1));
        // The pad byte of the last block may be missing.
        if (dataAt + static_cast<int64_t>(size) > end)
            return Fail(reader, ERR_PSD_TRUNCATED);
        // The code is left alone here: a callback that stops the walk has set it.
        if (reader->callback != nullptr && !reader->callback(id, name, size, reader))
            return 0;
        // Data of odd size without its pad byte put next one past the end.
        position = next < end ? next : end;
    }
    return 1;
}
