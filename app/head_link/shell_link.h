#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace tarvo::head_link {

namespace detail {
struct ShellLinkState;
}

class TopicChanges;

// Time limits of the shell link; tests shorten them.
struct ShellLinkTimings {
    // Wait before a new attempt after a failed attempt or a lost session.
    std::chrono::milliseconds retryDelay{15000};
    std::chrono::milliseconds callTimeout{30000};
};

// A person device's one standing link to its head. Connects when a caller first needs it (every
// caller waiting at that moment shares one attempt), retries 15 s after a failure or a lost session,
// forwards the head's change notices, and on each new connection tops up the relay tokens and
// adopts a newer company secret.
class ShellLink : public QObject {
    Q_OBJECT
public:
    // Told the new enrolment whenever a newer company secret has replaced it.
    using OnEnrolment = std::function<void(const DeviceEnrolment&)>;

    // Relay tokens are topped up to this many when fewer than kTokenLow are held.
    static constexpr int kTokenTarget = 20;
    static constexpr int kTokenLow = 5;

    // `clock` gives the time of signed commands and must outlive the link.
    ShellLink(std::shared_ptr<HeadLink> headLink, OnEnrolment onEnrolment, ShellLinkTimings timings = {},
              const Clock* clock = &Clock::system(), QObject* parent = nullptr);
    // Stops at once: the open session ends and no retry runs.
    ~ShellLink() override;

    HeadLink& headLink() const;

    // The head's answer to a remote call, over the open connection (opened first when needed).
    // CallFailed for the head's refusal, a lost session ("closed"), no answer in time ("failed") and
    // a closed link ("The link is closed"); the head search's own failure when no connection opens.
    [[nodiscard]] QCoro::Task<Json> call(QString method, Json arguments = Json::object());
    // The same as a command signed with the device key.
    [[nodiscard]] QCoro::Task<Json> command(QString method, Json arguments = Json::object());

    // Tries to have an open connection now: true on success, false on any failure.
    [[nodiscard]] QCoro::Task<bool> reconnect();
    // Closes the link for good: its session, its retries and the head link's searches.
    [[nodiscard]] QCoro::Task<void> close();

    bool connected() const;
    bool isClosed() const;
    bool isRetryPending() const;

    // The sets of changes() that are empty or contain `topic`, as a listener of its own: delete
    // the returned object to stop listening.
    TopicChanges* changesOf(const QString& topic, QObject* parent = nullptr);
    // Whether a change set concerns `topic` (an empty set concerns everything).
    static bool concerns(const QSet<QString>& topics, const QString& topic);

Q_SIGNALS:
    // The topics of a change; an empty set after every new connection means "everything".
    void changes(const QSet<QString>& topics);
    // True each time a connection opens; false each time an open connection is lost.
    void connection(bool open);

private:
    std::shared_ptr<detail::ShellLinkState> m_state;
};

// One listener of ShellLink::changesOf.
class TopicChanges : public QObject {
    Q_OBJECT
public:
    TopicChanges(ShellLink* link, QString topic, QObject* parent = nullptr);
    const QString& topic() const { return m_topic; }

Q_SIGNALS:
    void changes(const QSet<QString>& topics);

private:
    QString m_topic;
};

// How a failure of the shell link is told to the person: the head's refusal, a call that went
// wrong, or a head that cannot be reached at all.
struct LinkFailure {
    enum class Kind {
        Refused,     // the head answered with a failure code
        Interrupted, // "closed" or "failed": the session ended or no answer came in time
        Unreachable, // no connection could be opened (the head search's own failure)
        Other,       // anything else
    };
    Kind kind = Kind::Other;
    QString code;    // the call's failure code, when it is a CallFailed
    QString message; // the text to show
};

// Turns any failure of call() or command() (a CallFailed or the head search's failure) into what
// a screen shows.
LinkFailure describeLinkFailure(std::exception_ptr failure);
QString linkFailureMessage(std::exception_ptr failure);

} // namespace tarvo::head_link
