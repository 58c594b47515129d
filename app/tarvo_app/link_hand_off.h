#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QLocalServer;

namespace tarvo::app {

// Where a link opened while the program already runs reaches the running copy: the copy that
// holds the one-copy lock listens on a local socket beside the lock (in the user's own folder,
// open to this user alone); a second start hands its link over there and ends. One link per
// connection, as a line of UTF-8 text of at most kMaxBytes.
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

// Hands `link` to the copy of the program running for this user (lock folder `folder`); false
// when none listens or the link could not be written within `wait`.
bool handLinkOver(const QString& folder, const QUrl& link, std::chrono::milliseconds wait = std::chrono::seconds(3));

} // namespace tarvo::app
