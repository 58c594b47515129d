/*
 * Searches for the device's head along two routes, the local network and the relay, and returns
 * the first session whose peer passes the head check. connect() takes the order from m_relayFirst,
 * which a route updates when it succeeds, and both routes end in openSession(), where the
 * handshake and the check happen. Failed attempts are collected as exceptions in a vector owned by
 * connect(), so one dead address does not end the search. The routes read and write m_lastGood and
 * m_relayFirst around suspension points without a lock, which is why searches must run one at a
 * time.
 */
#include "head_link/head_link.h"

#include "head_link/link_log.h"

#include <QTimeZone>

namespace tarvo::head_link {

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 kMeetingMarginMs = 30LL * 60 * 1000;

// Keeps the first position of a repeated candidate, so the last good address stays at the front
// when a locator reports it again. Equality compares host text and port: the same machine under a
// name and under an IP address counts as two.
void appendUnique(QList<Candidate>& list, const Candidate& candidate)
{
    if (!list.contains(candidate))
        list.append(candidate);
}

} // namespace

HeadLink::HeadLink(std::shared_ptr<sync::DeviceSigner> signer, DeviceEnrolment enrolment, HeadLinkOptions options)
    : m_signer(std::move(signer)), m_enrolment(std::move(enrolment)), m_options(std::move(options))
{
    // Tests the member, because the parameter has already been moved from.
    if (!m_signer)
        throw ArgumentError(QStringLiteral("No signer"), QStringLiteral("signer"));
    if (m_options.locators.empty())
        m_options.locators.push_back(std::make_shared<EnrolledHosts>(m_enrolment.hosts));
    // Never null after this line, which lets tokens() dereference it without a check.
    m_tokens = m_options.tokens ? m_options.tokens : std::make_shared<sync::TokenWallet>();
    if (!m_options.clock)
        m_options.clock = &Clock::system();
    // Held apart from the enrolment: setRelay() replaces or clears it, and setEnrolment() leaves
    // it as it is.
    m_relay = m_enrolment.relay;
}

void HeadLink::setEnrolment(DeviceEnrolment enrolment)
{
    m_enrolment = std::move(enrolment);
}

void HeadLink::setRelay(std::optional<QUrl> relay)
{
    m_relay = std::move(relay);
}

// Entry 1 of the chain is taken as the issuer of the device's own certificate at entry 0. A chain
// with fewer than two entries has no issuer to look at and gives none.
std::optional<QString> HeadLink::branchHeadId() const
{
    if (m_enrolment.chain.size() < 2)
        return std::nullopt;
    const sync::DeviceCertificate& issuer = m_enrolment.chain.at(1);
    if (issuer.role == sync::DeviceRole::Head && issuer.branch)
        return issuer.device;
    return std::nullopt;
}

// At 00:10 UTC, 600,000 ms have passed, below the 1,800,000 ms margin, so the same time yesterday
// is added; at 23:45, 900,000 ms remain and tomorrow is added. Exactly 00:30 or 23:30 adds
// nothing, as both comparisons are strict. The current time comes first, so its meeting point is
// tried first.
QList<QDateTime> HeadLink::meetingDays(const QDateTime& now)
{
    const QDateTime utc = now.toUTC();
    const QDateTime dayStart(utc.date(), QTime(0, 0), QTimeZone::utc());
    const qint64 sinceStart = dayStart.msecsTo(utc);
    QList<QDateTime> days{utc};
    if (sinceStart < kMeetingMarginMs)
        days.append(utc.addMSecs(-kDayMs));
    if (kDayMs - sinceStart < kMeetingMarginMs)
        days.append(utc.addMSecs(kDayMs));
    return days;
}

QCoro::Task<std::shared_ptr<sync::SecureSession>> HeadLink::connect()
{
    std::vector<std::exception_ptr> errors;
    // Fixed for the whole search, so the two steps cannot pick the same route.
    const bool relayFirst = m_relayFirst;
    for (int step = 0; step < 2; ++step) {
        // With relayFirst false, step 0 gives (true == false), the network, and step 1 gives
        // (false == false), the relay; with relayFirst true the two swap.
        const bool relayStep = (step == 0) == relayFirst;
        std::shared_ptr<sync::SecureSession> session;
        if (relayStep) {
            // The route may hold the address of `errors` while suspended, because the vector lives
            // in this coroutine's frame and the route is awaited here.
            auto route = relayRoute(&errors);
            session = co_await std::move(route);
        } else {
            auto route = networkRoute(&errors);
            session = co_await std::move(route);
        }
        if (session)
            co_return session;
    }
    // The last failure belongs to the route tried second if that one recorded any, otherwise to
    // the first. Failures of locators are not recorded, so a search that met nothing else ends
    // with "No head found".
    if (!errors.empty())
        std::rethrow_exception(errors.back());
    qCDebug(lcLink) << "No address and no relay to try";
    throw sync::SocketError(QStringLiteral("No head found"));
}

QCoro::Task<void> HeadLink::close()
{
    const auto locators = m_options.locators;
    for (const auto& locator : locators) {
        auto stopping = locator->stop();
        co_await std::move(stopping);
    }
}

// Asks every locator before the first dial, then tries the candidates one after another. Waiting
// adds up: three hosts that never answer take about 9 seconds with the default candidateTimeout of
// 3000 ms. Gives null when no candidate leads to a session.
QCoro::Task<std::shared_ptr<sync::SecureSession>> HeadLink::networkRoute(std::vector<std::exception_ptr>* errors)
{
    QList<Candidate> candidates;
    if (m_lastGood)
        candidates.append(*m_lastGood);
    const auto locators = m_options.locators;
    for (const auto& locator : locators) {
        QList<Candidate> found;
        try {
            auto finding = locator->find();
            found = co_await std::move(finding);
        } catch (...) {
            continue; // a locator that fails is skipped
        }
        for (const Candidate& candidate : found)
            appendUnique(candidates, candidate);
    }

    for (const Candidate& candidate : candidates) {
        // Covers the TCP connection, the handshake and the head check alike, so a stranger
        // answering at one address only moves the search on to the next candidate.
        try {
            auto connecting = sync::SocketFrameChannel::connect(candidate.host, candidate.port,
                                                                m_options.candidateTimeout);
            std::shared_ptr<sync::FrameChannel> channel = co_await std::move(connecting);
            auto opening = openSession(std::move(channel));
            std::shared_ptr<sync::SecureSession> session = co_await std::move(opening);
            // Compared before the two members are updated, so a line is logged for a new address
            // or a return from the relay, but not for each reconnection to the same place. An
            // empty m_lastGood differs from any candidate.
            if (m_lastGood != candidate || m_relayFirst)
                qCInfo(lcLink).noquote() << "The head answers at" << candidate.host << candidate.port;
            m_lastGood = candidate;
            m_relayFirst = false;
            co_return session;
        } catch (...) {
            errors->push_back(std::current_exception());
            qCDebug(lcLink).noquote() << "No session with" << candidate.host << candidate.port << ":"
                                      << errorText(errors->back());
        }
    }
    co_return std::shared_ptr<sync::SecureSession>();
}

QCoro::Task<std::shared_ptr<sync::SecureSession>> HeadLink::relayRoute(std::vector<std::exception_ptr>* errors)
{
    // Having no relay is not a failure: nothing is added to `errors`, and connect() goes on with
    // its other step.
    if (!m_relay)
        co_return std::shared_ptr<sync::SecureSession>();
    // Copied before the first suspension, since setRelay() may replace m_relay while a dial is
    // waiting.
    const QUrl relay = *m_relay;
    const std::optional<QString> branchHead = branchHeadId();
    const QList<QDateTime> days = meetingDays(m_options.clock->now());
    for (const QDateTime& day : days) {
        try {
            const QString point = m_enrolment.secret.meetingPoint(day, branchHead);
            // This lambda only returns the task of dialAndOpen() and is no coroutine itself, so no
            // suspended code depends on its captures. The wallet supplies the token, which may be
            // none.
            std::function<QCoro::Task<std::shared_ptr<sync::SecureSession>>(std::optional<sync::RelayToken>)> use =
                [this, relay, point](std::optional<sync::RelayToken> token) {
                    return dialAndOpen(relay, point, std::move(token));
                };
            auto spending = m_tokens->spend(std::move(use));
            std::shared_ptr<sync::SecureSession> session = co_await std::move(spending);
            if (!m_relayFirst)
                qCInfo(lcLink) << "The head answers through the relay";
            m_relayFirst = true;
            co_return session;
        } catch (...) {
            errors->push_back(std::current_exception());
            qCDebug(lcLink).noquote() << "No session through the relay:" << errorText(errors->back());
        }
    }
    co_return std::shared_ptr<sync::SecureSession>();
}

// Takes its arguments by value so that they live in the coroutine frame across both waits.
// Failures are not caught here but leave through the task handed to the wallet.
QCoro::Task<std::shared_ptr<sync::SecureSession>> HeadLink::dialAndOpen(QUrl relay, QString meetingPoint,
                                                                        std::optional<sync::RelayToken> token)
{
    auto dialling = sync::dialRelay(relay, meetingPoint, std::move(token), m_options.relayTimings);
    std::shared_ptr<sync::FrameChannel> channel = co_await std::move(dialling);
    auto opening = openSession(std::move(channel));
    co_return co_await std::move(opening);
}

// Never returns a session with the wrong head: it closes that one and throws SessionRejected,
// which the calling route records like any other failed attempt.
QCoro::Task<std::shared_ptr<sync::SecureSession>> HeadLink::openSession(std::shared_ptr<sync::FrameChannel> channel)
{
    // One copy supplies chain, anchor and secret, so a setEnrolment() during the handshake cannot
    // mix two enrolments in it, and the copy lasts until the handshake is over.
    const DeviceEnrolment enrolment = m_enrolment;
    sync::SessionIdentity identity(enrolment.chain, m_signer);
    auto initiating = sync::initiateSession(std::move(channel), enrolment.anchor, m_options.directory,
                                            std::move(identity), m_options.revoked, enrolment.secret,
                                            m_options.handshakeTimeout);
    std::shared_ptr<sync::SecureSession> session = co_await std::move(initiating);

    const sync::DeviceCertificate& peer = session->peer();
    const std::optional<QString> branchHead = branchHeadId();
    // A completed handshake does not settle which head answered. A device certified by branch head
    // B accepts only the head whose device id is B; a device without a branch head accepts only a
    // head whose certificate names no branch.
    const bool mine = peer.role == sync::DeviceRole::Head
        && (branchHead ? peer.device == *branchHead : !peer.branch.has_value());
    if (!mine) {
        // Taken before closing, so the error text does not depend on what the session keeps
        // afterwards. A failure to close is swallowed to let the rejection be the error reported.
        const QString who = peer.device;
        try {
            auto closing = session->close();
            co_await std::move(closing);
        } catch (...) {
            // Nothing more is owed to a head that is not ours.
        }
        throw sync::SessionRejected(who + QStringLiteral(" is not its head"));
    }
    co_return session;
}

} // namespace tarvo::head_link
