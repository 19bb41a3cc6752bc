/*
 * Decodes a "<name>.pixels" resource: two native uint32 values, width then height, followed by
 * rows of 4 bytes per pixel copied as premultiplied ARGB32. Any failed check gives a null pixmap.
 */
#include "widgets/Pictures.h"

#include <QImage>
#include <QResource>

#include <cstdint>
#include <cstring>

QPixmap Picture(const QString& name)
{
    const QByteArray data = QResource(name + QStringLiteral(".pixels")).uncompressedData();
    std::uint32_t dimensions[2] = {};
    if (data.size() < qsizetype(sizeof dimensions))
        return {};
    std::memcpy(dimensions, data.constData(), sizeof dimensions);
    const auto [width, height] = dimensions;
    const qsizetype rowBytes = qsizetype(width) * 4;
    // The data must match exactly: a 16×16 picture needs 8 + 64 × 16 = 1032 bytes.
    if (width == 0 || width > 4096 || height > 4096 || data.size() != qsizetype(sizeof dimensions) + rowBytes * height)
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(image.scanLine(row), data.constData() + sizeof dimensions + rowBytes * row, std::size_t(rowBytes));
    return QPixmap::fromImage(image);
}

QIcon PictureIcon(const QString& name)
{
    QIcon icon(Picture(name));
    // The "@2x" resource is optional; tagged with device pixel ratio 2, it serves high-density
    // drawing.
    QPixmap doubled = Picture(name + QStringLiteral("@2x"));
    if (!doubled.isNull()) {
        doubled.setDevicePixelRatio(2);
        icon.addPixmap(doubled);
    }
    return icon;
}
