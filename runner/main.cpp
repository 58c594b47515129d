// The host program: starts the toolkit and shows the main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo Work"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tarvo Work"));
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
