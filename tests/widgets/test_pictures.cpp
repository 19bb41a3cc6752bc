/*
 * Checks the compiled-in pictures. Each must decode at its expected square size with at least one
 * fully opaque pixel, and its icon must give the base size at scale 1 and twice the pixels at
 * scale 2. The program icon must exist at four sizes, and an unknown name must give a null pixmap
 * and a null icon.
 */
#include "widgets/Pictures.h"

#include <QImage>
#include <QTest>

namespace {

bool hasVisiblePixels(const QPixmap& picture)
{
    // Converting to ARGB32 makes qAlpha meaningful whatever format the pixmap holds; one pixel at
    // alpha 255 is enough, so a decode that comes out all transparent fails.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return true;
    return false;
}

} // namespace

// The pictures are compiled in as pixels rendered at build time; one missing or mangled would leave a
// command or a window without its picture, with nothing said.
class TestPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void picturesAtTheirSizeAndTwiceIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        // Rows for images 0 through 12 inclusive, each 16 pixels square.
        for (int index = 0; index <= 12; ++index)
            QTest::addRow("image %d", index) << QStringLiteral(":/images/%1").arg(index) << 16;
        QTest::newRow("list header") << ":/records/mouse" << 35;
        QTest::newRow("sound") << ":/records/sound" << 32;
        QTest::newRow("chart") << ":/records/graph" << 32;
    }
    void picturesAtTheirSizeAndTwiceIt()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        const QPixmap picture = Picture(name);
        QCOMPARE(picture.size(), QSize(size, size));
        QVERIFY(hasVisiblePixels(picture));
        const QIcon icon = PictureIcon(name);
        QCOMPARE(icon.pixmap(QSize(size, size), 1.0).size(), QSize(size, size));
        // At device pixel ratio 2 the icon must give twice the pixels, e.g. 32×32 for a 16-pixel
        // picture.
        QCOMPARE(icon.pixmap(QSize(size, size), 2.0).size(), QSize(2 * size, 2 * size));
    }

    void programIconAtEachSize()
    {
        for (const int size : {16, 32, 64, 128}) {
            const QPixmap picture = Picture(QStringLiteral(":/images/echomir-%1").arg(size));
            QCOMPARE(picture.size(), QSize(size, size));
            QVERIFY(hasVisiblePixels(picture));
        }
    }

    void unknownPictureIsNull()
    {
        QVERIFY(Picture(QStringLiteral(":/images/none")).isNull());
        QVERIFY(PictureIcon(QStringLiteral(":/images/none")).isNull());
    }
};

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
