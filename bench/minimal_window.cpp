// The yardstick of the start-up benchmark: the least a Qt Widgets program does to put a window on
// screen, at the main window's size.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(569, 411);
    window.show();
    return QApplication::exec();
}
