/*
 * Chooses the mode from two facts, one of them found by taking the program's path apart.
 */
#include "tarvo_app/start_mode.h"

#include <QRegularExpression>

namespace tarvo::app {

TarvoMode chooseMode(bool besideTheHead, bool enrolled)
{
    return besideTheHead || enrolled ? TarvoMode::till : TarvoMode::person;
}

bool besideTheHead(const QString& path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList pieces = path.split(separators);
    // The last piece is the file name, so "Tarvo Head/Tarvo Work/x.exe", with three pieces, is the
    // shortest path that can match.
    if (pieces.size() < 3)
        return false;
    return pieces.at(pieces.size() - 2) == QLatin1String("Tarvo Work")
        && pieces.at(pieces.size() - 3) == QLatin1String("Tarvo Head");
}

} // namespace tarvo::app
