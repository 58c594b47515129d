#pragma once

#include "back_office/browser_code.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarvo::head_link {
class ShellLink;
class TopicChanges;
} // namespace tarvo::head_link

class QVBoxLayout;

namespace tarvo::back_office {

// An owner or admin asks the head for a sign-in code for someone else (staff without a phone). The
// owner approves the ask on their phone; the code then appears here once, also when this page is
// opened again later. Invites and codes are brought up to date on every change of "approval" or
// "notices", on every reconnection and after every ask.
class BrowserInvitePage : public QWidget {
    Q_OBJECT
public:
    using Invite = BrowserInvite;
    using Person = InvitablePerson;
    struct NamedCode {
        BrowserCode code;
        QString name;
    };

    explicit BrowserInvitePage(std::shared_ptr<head_link::ShellLink> link, QWidget* parent = nullptr);

    // Asks the head for an invite for the person.
    void ask(const QString& personId);

    const QList<Invite>& invites() const { return m_invites; }
    const QList<NamedCode>& codes() const { return m_codes; }
    const std::optional<QString>& error() const { return m_error; }
    bool isAsking() const { return m_asking; }
    bool isRefreshing() const { return m_refreshing; }
    // Runs of the head's lists so far.
    int refreshRuns() const { return m_runs; }

private:
    void refresh();
    [[nodiscard]] static QCoro::Task<void> refreshOn(QPointer<BrowserInvitePage> self);
    [[nodiscard]] static QCoro::Task<void> refreshOnce(QPointer<BrowserInvitePage> self);
    [[nodiscard]] static QCoro::Task<void> askOn(QPointer<BrowserInvitePage> self, QString personId);
    [[nodiscard]] static QCoro::Task<void> readPeople(QPointer<BrowserInvitePage> self);
    void showPeople(const QList<Person>& people);
    void showLists();

    std::shared_ptr<head_link::ShellLink> m_link;
    QList<Invite> m_invites;
    QList<NamedCode> m_codes;
    std::optional<QString> m_error;
    bool m_asking = false;
    bool m_refreshing = false;
    bool m_again = false;
    int m_runs = 0;

    QVBoxLayout* m_peopleArea;
    QWidget* m_people = nullptr;
    QVBoxLayout* m_lists;
};

} // namespace tarvo::back_office
