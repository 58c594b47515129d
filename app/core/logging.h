#pragma once

#include <QLoggingCategory>
#include <QString>

// The program's log: every package writes through a logging category of its own ("tarvo.sync",
// "tarvo.link", "tarvo.till", ...), and one message handler keeps the lines in a file in the
// user's data folder, so a shop has something to send for support. Never a secret, key, PIN,
// enrolment code or token in a line: log what failed and why, by its error's text.
Q_DECLARE_LOGGING_CATEGORY(lcCore)

namespace tarvo {

struct LogFileOptions {
    // The file the lines go to; its folder is made when missing.
    QString path;
    // A file that would grow beyond this is moved aside and a new one begun.
    qint64 maxBytes = 1024 * 1024;
    // How many files moved aside are kept ("<path>.1" the newest); older ones are deleted.
    int keep = 2;
    // Whether every line also goes to the standard error stream.
    bool toStderr = false;
};

// The log file in the user's data folder ("tarvo-work.log" in the application's data location).
QString defaultLogPath();
// Whether the standard error stream is a terminal (the program was started from one).
bool stderrIsTerminal();

// Routes every message of the process to the log file (and to standard error when asked): one
// line each, "<UTC time> <level> <category>: <message>". Replaces a handler installed earlier by
// this function; safe from any thread. A file that cannot be opened leaves standard error only.
void installLogFile(LogFileOptions options);
// Gives the handler back to the one before installLogFile and closes the file.
void removeLogFile();

} // namespace tarvo
