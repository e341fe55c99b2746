// Text between the program's UTF-8 and Qt's UTF-16, and into Win32-style buffers.

#include "platform/framework/WindowSystemPrivate.h"

#include <algorithm>
#include <cstring>

// Converts text and positions between UTF-8 bytes and UTF-16 units, and cuts UTF-8 to fit fixed
// buffers.
QString ToQString(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

std::string FromQString(const QString& text) {
    QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

int ByteOffsetFromQt(const QString& text, int qtIndex) {
    qtIndex = std::clamp(qtIndex, 0, static_cast<int>(text.size()));
    return static_cast<int>(text.left(qtIndex).toUtf8().size());
}

// An offset inside a character gives the index after it: offset 1 in a two-byte letter at the
// start returns 1.
int QtIndexFromByteOffset(const QString& text, int byteOffset) {
    if (byteOffset <= 0)
        return 0;
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (bytes >= byteOffset)
            return i;
        char32_t c = text[i].unicode();
        // A surrogate pair is two UTF-16 units but four UTF-8 bytes, so both units are stepped
        // over together.
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            bytes += 4;
            ++i;
            continue;
        }
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    return static_cast<int>(text.size());
}

int CopyTextToBuffer(const std::string& text, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    // Backs up while the first byte left out is a continuation byte, so no character is split: a
    // two-byte letter in a buffer of 2 copies nothing.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
