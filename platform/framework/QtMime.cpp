/*
 * Converts between the program's list of MIME entries and Qt's QMimeData, copying the bytes in
 * both directions. Reading goes by the offered type names first and fetches data only for those it
 * accepts.
 */
#include "platform/framework/QtMime.h"

#include <QMimeData>

#include <cstring>

// Should a type occur twice, the later entry replaces the earlier, since QMimeData keeps one value
// per type.
QMimeData* NewQMimeData(const MimeData& entries) {
    auto* mime = new QMimeData;
    for (const MimeEntry& entry : entries)
        mime->setData(QString::fromStdString(entry.type),
                      QByteArray(entry.bytes.data(), static_cast<qsizetype>(entry.bytes.size())));
    return mime;
}

MimeData ReadableMimeEntries(const QMimeData& mime) {
    MimeData entries;
    const QStringList offered = mime.formats();
    // One form of a picture is enough: the BMP file when there is one, else the PNG file.
    const char* picture = offered.contains(MIME_IMAGE_BMP)   ? MIME_IMAGE_BMP
                          : offered.contains(MIME_IMAGE_PNG) ? MIME_IMAGE_PNG
                                                             : nullptr;
    for (const QString& type : offered) {
        // File list types must match in full, registered formats by their prefix only.
        std::string name = type.toStdString();
        if (name == MIME_URI_LIST || name == MIME_GNOME_COPIED_FILES ||
            name == MIME_KDE_CUT_SELECTION || (picture != nullptr && name == picture) ||
            name.compare(0, std::strlen(MIME_REGISTERED_FORMAT_PREFIX),
                         MIME_REGISTERED_FORMAT_PREFIX) == 0) {
            // Fetching may make another program produce the data, so it waits until the name has
            // been accepted.
            QByteArray bytes = mime.data(type);
            entries.push_back(
                MimeEntry{name, std::string(bytes.constData(), static_cast<size_t>(bytes.size()))});
        }
    }
    return entries;
}
