// Qt WebEngine, loaded late from the plug-in's module, needs the OpenGL context that the toolkit
// shares with it, which is made only when asked for before the application object is. The tests'
// main makes that object, so this asks before main runs, as the host program's main does.
#include <QCoreApplication>

namespace {

const bool kSharesOpenGLContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace
