// Build tool: writes the pixels of a picture rendered to PNG as the program keeps them in memory: the
// width and the height as two 32-bit numbers, then the rows of premultiplied 32-bit ARGB pixels. The
// program shows its pictures from these, without reading an image file, for which Qt would load every
// image-format plugin it has in search of the PNG reader.

#include <QFile>
#include <QImage>

#include <cstdint>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s picture.png picture.pixels\n", argv[0]);
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFile pixels(QString::fromLocal8Bit(argv[2]));
    if (image.isNull() || !pixels.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s: cannot turn %s into %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    const std::uint32_t size[2] = {std::uint32_t(image.width()), std::uint32_t(image.height())};
    pixels.write(reinterpret_cast<const char*>(size), sizeof size);
    for (int row = 0; row < image.height(); ++row)
        pixels.write(reinterpret_cast<const char*>(image.constScanLine(row)), qint64(image.width()) * 4);
    return pixels.error() == QFile::NoError ? 0 : 1;
}
