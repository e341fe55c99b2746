// The messages between the program and its SANE helper process (orvalix-sane), over a stream
// socket pair. The helper owns libsane: backends run reader threads that they stop with
// asynchronous cancellation, which can kill a thread while it holds a lock of the C library
// (the locale lock in strerror, a malloc arena), and a process that hosts them cannot count on
// either lock again. So libsane lives in a process that ends with _exit and is killed when it
// stops answering.
//
// Each message is a header (the call, the payload's byte count) and its payload, in the
// machine's own byte order: both ends are built together and run on the same machine. The
// program treats every reply as outside input; the limits below bound what it accepts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sanewire {

enum Call : uint32_t {
    kHello = 1, // helper -> program at start: kLoaded, kNoLibrary or kMissingFunctions
    kInit,
    kExit,
    kGetDevices,
    kOpen,
    kClose,
    kGetOptionDescriptor,
    kControlOption,
    kGetParameters,
    kStart,
    kRead,
    kCancel,
    kStrStatus,
};

enum HelloState : uint32_t { kLoaded = 0, kNoLibrary = 1, kMissingFunctions = 2 };

// The socket the helper finds its end on.
constexpr int kHelperSocket = 3;

struct Header {
    uint32_t call;
    uint32_t bytes;
};

// The largest read the program asks for, and the largest payload either side accepts: a read's
// data with its status and length.
constexpr uint32_t kMaxRead = 1u << 20;
constexpr uint32_t kMaxPayload = kMaxRead + 64;
// An option's value travels whole; SANE's values are a few words or a short string.
constexpr uint32_t kMaxOptionSize = 64 * 1024;
// A null string pointer on the wire.
constexpr uint32_t kNullString = 0xFFFFFFFFu;

// A payload under construction.
class Writer {
public:
    void U32(uint32_t value) { Raw(&value, sizeof value); }
    void I32(int32_t value) { Raw(&value, sizeof value); }
    void Text(const char* text) {
        if (text == nullptr) {
            U32(kNullString);
            return;
        }
        const size_t length = std::strlen(text);
        U32(static_cast<uint32_t>(length));
        Raw(text, length);
    }
    void Raw(const void* data, size_t length) {
        if (length == 0)
            return;
        const size_t at = m_bytes.size();
        m_bytes.resize(at + length);
        std::memcpy(m_bytes.data() + at, data, length);
    }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }
    void Clear() { m_bytes.clear(); }

private:
    std::vector<unsigned char> m_bytes;
};

// A received payload, read with every length checked against what is left; any shortfall
// leaves the reader failed, and a failed reader yields zeros.
class Reader {
public:
    Reader(const unsigned char* data, size_t length) : m_data(data), m_left(length) {}

    uint32_t U32() {
        uint32_t value = 0;
        Raw(&value, sizeof value);
        return value;
    }
    int32_t I32() {
        int32_t value = 0;
        Raw(&value, sizeof value);
        return value;
    }
    // False for a null string (text then empty) and on failure.
    bool Text(std::string& text) {
        text.clear();
        const uint32_t length = U32();
        if (!m_ok || length == kNullString)
            return false;
        if (length > m_left) {
            m_ok = false;
            return false;
        }
        text.assign(reinterpret_cast<const char*>(m_data), length);
        Skip(length);
        return true;
    }
    void Raw(void* out, size_t length) {
        if (!m_ok || length > m_left) {
            m_ok = false;
            std::memset(out, 0, length);
            return;
        }
        std::memcpy(out, m_data, length);
        Skip(length);
    }
    const unsigned char* Take(size_t length) {
        if (!m_ok || length > m_left) {
            m_ok = false;
            return nullptr;
        }
        const unsigned char* taken = m_data;
        Skip(length);
        return taken;
    }
    size_t Left() const { return m_left; }
    bool Ok() const { return m_ok; }
    // Ok and nothing left over: a reply of exactly the expected shape.
    bool Done() const { return m_ok && m_left == 0; }

private:
    void Skip(size_t length) {
        m_data += length;
        m_left -= length;
    }

    const unsigned char* m_data;
    size_t m_left;
    bool m_ok = true;
};

} // namespace sanewire
