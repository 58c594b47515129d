/*
 * Takes over Qt's message handler and turns each message into one line of a size-limited log file,
 * falling back to standard error when no file is open. The handler, the rotation and the install
 * and remove calls share one state object, whose mutex guards the options and the open file.
 * Messages reach the file only between installLogFile and removeLogFile, and they are not passed
 * on to the earlier handler.
 */
#include "core/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

#if defined(Q_OS_WIN)
#include <io.h>
#define TARVO_ISATTY _isatty
#define TARVO_FILENO _fileno
#else
#include <unistd.h>
#define TARVO_ISATTY isatty
#define TARVO_FILENO fileno
#endif

Q_LOGGING_CATEGORY(lcCore, "tarvo.core")

namespace tarvo {

namespace {

struct LogState {
    QMutex mutex;
    LogFileOptions options;
    std::unique_ptr<QFile> file;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

// Built on first use, so a message logged during static initialisation still finds a ready state.
LogState& state()
{
    static LogState s;
    return s;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "log";
}

// Opens the log file for appending; none when it cannot be opened.
std::unique_ptr<QFile> openLog(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return nullptr;
    return file;
}

// Moves the full file aside as "<path>.1" (the older ones one further, the oldest dropped) and
// begins a new one.
void rotate(LogState& s)
{
    const QString path = s.options.path;
    // Closed first, because Windows refuses to rename or delete a file that is open.
    s.file.reset();
    if (s.options.keep > 0) {
        QFile::remove(path + QStringLiteral(".%1").arg(s.options.keep));
        // Counts down because QFile::rename does not overwrite: with keep = 3, ".3" is removed,
        // then ".2" becomes ".3" and ".1" becomes ".2", leaving ".1" free.
        for (int k = s.options.keep - 1; k >= 1; --k)
            QFile::rename(path + QStringLiteral(".%1").arg(k), path + QStringLiteral(".%1").arg(k + 1));
        QFile::rename(path, path + QStringLiteral(".1"));
    } else {
        QFile::remove(path);
    }
    s.file = openLog(path);
}

void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QString text = message;
    // Keeps one message on one line: "a\nb" is written as "a | b".
    text.replace(QLatin1Char('\n'), QStringLiteral(" | "));
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' '
        + levelName(type) + ' ' + QByteArray(context.category ? context.category : "default") + ": "
        + text.toUtf8() + '\n';

    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.file) {
        // An empty file is never rotated, so a line longer than maxBytes is still written whole.
        if (s.file->size() > 0 && s.file->size() + line.size() > s.options.maxBytes)
            rotate(s);
        if (s.file) {
            s.file->write(line);
            // Qt aborts after a fatal message, and unflushed text would be lost.
            s.file->flush();
        }
    }
    if (s.options.toStderr || !s.file) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
}

} // namespace

QString defaultLogPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("tarvo-work.log"));
}

bool stderrIsTerminal()
{
    return TARVO_ISATTY(TARVO_FILENO(stderr)) != 0;
}

void installLogFile(LogFileOptions options)
{
    LogState& s = state();
    {
        QMutexLocker lock(&s.mutex);
        s.options = std::move(options);
        s.file = openLog(s.options.path);
        // A repeated call only swaps options and file; installing again would record writeLine as
        // its own predecessor.
        if (s.installed)
            return;
        s.installed = true;
    }
    s.previous = qInstallMessageHandler(writeLine);
}

void removeLogFile()
{
    LogState& s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (!s.installed)
            return;
        s.installed = false;
        s.file.reset();
    }
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
}

} // namespace tarvo
