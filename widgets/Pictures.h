#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's pictures, compiled in as the pixels they were rendered to at build time: showing one
// reads no image file, so that no image-format plugin is loaded for it. A picture is named by its
// resource path without suffix (":/images/5").

// The picture at the size it was rendered at; a null pixmap when there is no such picture.
QPixmap Picture(const QString& name);
// The picture and its rendering at twice the size (name@2x), for screens of double density.
QIcon PictureIcon(const QString& name);
