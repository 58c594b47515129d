#pragma once

#include "core/async.h"
#include "head_link/head_vault.h"
#include "head_link/shell_link.h"
#include "person/person_config.h"
#include "person/tarvo_controller.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

namespace tarvo::person {

// Fetches the head's notices this device has not shown yet and shows them as desktop
// notifications, and registers the device for push wake-ups where the head offers them. The
// cursor (the id of the last notice shown) is kept in the secret store under
// "tarvo.notices.after" and outlives the watcher, the link and the company.
class NoticeWatcher final : public QObject, public NoticeWatch {
    Q_OBJECT
public:
    static inline const QString kCursorKey = QStringLiteral("tarvo.notices.after");

    NoticeWatcher(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<TarvoNotifier> notifier,
                  std::shared_ptr<head_link::HeadVault> vault, QObject* parent = nullptr);

    // Catches up on every "notices" change, registers on every "push" change (a change naming no
    // topic, after each connection, counts for both) and does both on every push wake-up.
    void start() override;
    // Runs after the catch-ups queued before it; its failure is swallowed (the cursor stays where
    // the last shown notices put it).
    [[nodiscard]] QCoro::Task<void> catchUp() override;
    [[nodiscard]] QCoro::Task<void> registerPush() override;
    [[nodiscard]] QCoro::Task<void> dispose() override;

    // One catch-up, failing with what went wrong: reads the cursor, asks "notices.since", shows
    // what is new in the head's order and moves the cursor past it, page after page. A device's
    // first catch-up (no cursor) and a head whose numbering is behind the cursor only set the cursor.
    [[nodiscard]] static QCoro::Task<void> catchUpNotices(std::shared_ptr<head_link::ShellLink> link,
                                                          std::shared_ptr<TarvoNotifier> notifier,
                                                          std::shared_ptr<head_link::HeadVault> vault);
    // One catch-up that never fails: when it does (the head out of reach included), the notifier
    // shows the fallback notice instead and the cursor stays. Only a failure to show that notice
    // reaches the caller.
    [[nodiscard]] static QCoro::Task<void> catchUpOnce(std::shared_ptr<head_link::ShellLink> link,
                                                       std::shared_ptr<TarvoNotifier> notifier,
                                                       std::shared_ptr<head_link::HeadVault> vault);
    // The catch-up of a push wake-up while the program shows no screen: the saved link state from
    // `vault` (nothing to do without one), a link for it whose enrolment and relay-token changes are
    // saved back at once, catchUpOnce over it, and the link closed afterwards, also after a failure.
    [[nodiscard]] static QCoro::Task<void> catchUpInBackground(std::shared_ptr<TarvoNotifier> notifier, TarvoConfig config,
                                                               std::shared_ptr<head_link::HeadVault> vault,
                                                               TarvoControllerOptions options = {});
    // "There's something new. Open Tarvo Work to see it." under the title "Tarvo Work", id 0, in
    // the current language: what a catch-up that failed shows in place of the notices.
    static NoticeRecord fallbackNotice();
    // A notice as the head lists it; FormatError or the JSON reads' error for an item that breaks
    // the rules (an id that is no integer, a title that is no text).
    static NoticeRecord noticeOf(const Json& item);

private:
    std::shared_ptr<head_link::ShellLink> m_link;
    std::shared_ptr<TarvoNotifier> m_notifier;
    std::shared_ptr<head_link::HeadVault> m_vault;
    SerialQueue m_catchUps;
    QList<QPointer<QObject>> m_subscriptions;
    QMetaObject::Connection m_wakes;
};

// The controller's notice watchers: a NoticeWatcher for the link, notifier and vault.
NoticeWatcherFactory noticeWatchers();

} // namespace tarvo::person
