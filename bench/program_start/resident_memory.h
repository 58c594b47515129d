#pragma once

// The resident memory of a process, from /proc (the start benchmark and its probe read it alike).
#include <QFile>
#include <QString>

namespace tarvo::bench {

// VmRSS of /proc/<pid>/status in KiB ("self" for this process); 0 when it cannot be read.
inline qint64 residentKib(const QString& pid = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace tarvo::bench
