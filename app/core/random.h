#pragma once

#include <QByteArray>
#include <QString>

namespace tarvo {

// Bytes from the operating system's secure random source.
QByteArray secureRandomBytes(qsizetype count);

// RFC 9562 version 4: random.
QString uuidV4();
// RFC 9562 version 7: Unix milliseconds first, so ids made later sort later.
// Ids made in one process never go backwards, even within one millisecond or when the
// clock steps back by less than a second.
QString uuidV7();
QString uuidV7(qint64 unixMs);

} // namespace tarvo
