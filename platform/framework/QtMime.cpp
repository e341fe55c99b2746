#include "platform/framework/QtMime.h"

#include <QMimeData>

#include <cstring>

namespace {

// A picture offered as a BMP file, and as PNG made only when another program asks for it: most
// pastes never want it, and encoding a large picture takes a while.
class CPictureMimeData : public QMimeData {
public:
    QStringList formats() const override {
        QStringList list = QMimeData::formats();
        if (list.contains(MIME_IMAGE_BMP) && !list.contains(MIME_IMAGE_PNG) &&
            HasClipboardImageCodec())
            list.append(MIME_IMAGE_PNG);
        return list;
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType wanted) const override {
        if (type != MIME_IMAGE_PNG || QMimeData::formats().contains(MIME_IMAGE_PNG))
            return QMimeData::retrieveData(type, wanted);
        if (m_png.isEmpty()) {
            const QByteArray bmp = QMimeData::data(MIME_IMAGE_BMP);
            std::string png;
            if (!EncodeClipboardPng(std::string(bmp.constData(), static_cast<size_t>(bmp.size())),
                                    &png))
                return QVariant();
            m_png = QByteArray(png.data(), static_cast<qsizetype>(png.size()));
        }
        return m_png;
    }

private:
    mutable QByteArray m_png;
};

} // namespace

QMimeData* NewQMimeData(const MimeData& entries) {
    bool picture = false;
    for (const MimeEntry& entry : entries)
        picture = picture || entry.type == MIME_IMAGE_BMP;
    QMimeData* mime = picture ? new CPictureMimeData : new QMimeData;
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
        std::string name = type.toStdString();
        if (name == MIME_URI_LIST || name == MIME_GNOME_COPIED_FILES ||
            name == MIME_KDE_CUT_SELECTION || (picture != nullptr && name == picture) ||
            name.compare(0, std::strlen(MIME_REGISTERED_FORMAT_PREFIX),
                         MIME_REGISTERED_FORMAT_PREFIX) == 0) {
            QByteArray bytes = mime.data(type);
            entries.push_back(
                MimeEntry{name, std::string(bytes.constData(), static_cast<size_t>(bytes.size()))});
        }
    }
    return entries;
}
