#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;

namespace tarvo::app {

// Where a link opened while the program already runs reaches the running copy: the copy that
// holds the one-copy lock listens on a local socket open to this user alone; a second start
// hands its link over there and ends. One link per connection, as a line of UTF-8 text of at most
// kMaxBytes.
//
// On Linux the socket is a file beside the lock, in the user's own folder. On Windows it is a
// named pipe, and pipe names are shared by every user of the machine: the name comes from the
// user's security identifier (not from a folder path, which another user can guess and take
// first), the pipe is open to this user alone, and a link is handed over only to a pipe whose
// server runs as this user, so a pipe another user made under that name receives nothing.
class LinkHandOff : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxBytes = 8 * 1024;

    ~LinkHandOff() override;

    // The address of the hand-off for the lock folder `folder`.
    static QString address(const QString& folder);
    // Listens for links in `folder` (call it only while holding the one-copy lock there); null
    // when it cannot listen.
    static std::unique_ptr<LinkHandOff> listen(const QString& folder);

signals:
    // A link another start of the program handed over.
    void linkReceived(const QUrl& link);

private:
    explicit LinkHandOff(std::unique_ptr<QLocalServer> server);
    void take();

    std::unique_ptr<QLocalServer> m_server;
};

// The name of the hand-off pipe on Windows for the user whose security identifier is `sid` (its
// text form, "S-1-5-21-...") and the lock folder `folder`; none for a text that is no security
// identifier.
std::optional<QString> handOffPipeName(const QString& sid, const QString& folder);

// Hands `link` to the copy of the program running for this user (lock folder `folder`); false
// when none listens, when (on Windows) the one listening runs as another user, or when the link
// could not be written within `wait`.
bool handLinkOver(const QString& folder, const QUrl& link, std::chrono::milliseconds wait = std::chrono::seconds(3));

} // namespace tarvo::app
