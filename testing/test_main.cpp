// Runs a package's GoogleTest cases inside the Qt application object the package needs: a
// QApplication on the offscreen platform for the screens' packages, a QCoreApplication for the
// rest, so timers and coroutines behave as they do in the program.
#ifdef TARVO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
