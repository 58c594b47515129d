/*
 * Picks a web link out of the program's arguments and turns links into join codes. JoinLinks asks
 * for the opening link once, in its constructor; later links travel from receive() through
 * linkReceived to codeReceived.
 */
#include "tarvo_app/join_links.h"

#include "sync/enrolment/enrolment.h"

namespace tarvo::app {

ProgramArgumentLinks::ProgramArgumentLinks(QStringList arguments, QObject* parent)
    : DeepLinks(parent), m_initial(linkIn(arguments))
{
}

std::optional<QUrl> ProgramArgumentLinks::linkIn(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative() && !url.host().isEmpty()
            && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            return url;
    }
    return std::nullopt;
}

JoinLinks::JoinLinks(const DeepLinks& links, QObject* parent) : QObject(parent)
{
    try {
        if (const std::optional<QUrl> initial = links.initialLink())
            m_initialCode = sync::joinCode(*initial);
    } catch (...) {
        // A failing question counts as no link.
        m_initialCode.reset();
    }
    // With `this` as the context object, Qt drops the connection when either side is destroyed, so
    // the lambda cannot run on a dead JoinLinks.
    connect(&links, &DeepLinks::linkReceived, this, [this](const QUrl& link) {
        if (const std::optional<QString> code = sync::joinCode(link))
            emit codeReceived(*code);
    });
}

} // namespace tarvo::app

#include "moc_join_links.cpp"
