// The host program: starts the toolkit, loads the application library and shows the main window.
#include "app_library.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(tarvo::applicationTitle());
    QMainWindow window;
    window.setWindowTitle(tarvo::applicationTitle());
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
