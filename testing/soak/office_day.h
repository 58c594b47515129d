#pragma once

#include "approvals/backend.h"
#include "expense/expense_backend.h"
#include "leave/leave_backend.h"
#include "news/announcements_backend.h"
#include "person_ui/send_once.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tarvo::testing::soak {

// One person's device as the office side of the day uses it: the ports the leave, claim and
// news pages use over its link.
struct OfficeDevice {
    QString person;
    std::shared_ptr<leave::LeaveBackend> leave;
    std::shared_ptr<expense::ExpenseBackend> expense;
    std::shared_ptr<news::AnnouncementsBackend> news;
};

// Runs a person's action on their device. The day decides what a failure means: a person tries
// again later when their link was cut or the head was away, and any other failure is a difference.
using PersonAction = std::function<QCoro::Task<void>()>;
using PersonTries = std::function<QCoro::Task<void>(QString person, QString what, PersonAction action)>;

// The office side of a shop day: each staff member asks for a day of leave and claims an expense
// from their phone, the owner decides both under approval flows with the approval key of their
// phone and pays the approved claims, posts news, and the staff read it. At the end every
// request and claim must be in the state the owner decided, on the head and on the asker's phone,
// and every read must be at the head once.
class OfficeDay {
public:
    OfficeDay(std::function<void(const QString&)> difference, PersonTries tries);

    // The owner sends leave requests and expense claims through flows of one step they decide.
    [[nodiscard]] QCoro::Task<void> setUp(OfficeDevice* owner, approvals::ApprovalBackend* approvals);
    // A staff member (the index-th) asks for a day of leave and claims an expense, as the ask
    // and claim forms send them.
    [[nodiscard]] QCoro::Task<void> ask(OfficeDevice* staff, int index);
    // The owner posts the day's news for everyone, as the post form sends it.
    [[nodiscard]] QCoro::Task<void> post(OfficeDevice* owner);
    // A staff member opens each unread post of their feed.
    [[nodiscard]] QCoro::Task<void> read(OfficeDevice* staff);
    // The owner decides every request waiting in their inbox and marks the approved claims paid.
    [[nodiscard]] QCoro::Task<void> decide(OfficeDevice* owner, approvals::ApprovalBackend* approvals);
    // What each asker's phone shows of their requests and claims, and the owner's read receipts.
    [[nodiscard]] QCoro::Task<void> checkDevices(QList<OfficeDevice*> staff, OfficeDevice* owner);
    // What the head keeps (its feature files in `stateFolder`), read after it has stopped.
    void checkHead(const QString& stateFolder);
    QStringList summary() const;

private:
    // What the owner decides for a staff member, and what the person asked.
    struct Asked {
        QString leaveStart;
        bool leaveApproved = false;
        qint64 claimAmount = 0;
        bool claimApproved = false;
        bool asked = false;
    };
    [[nodiscard]] QCoro::Task<void> decideRound(OfficeDevice* owner, approvals::ApprovalBackend* approvals);

    std::function<void(const QString&)> m_difference;
    PersonTries m_tries;
    QHash<QString, Asked> m_asked; // by person
    QStringList m_posts;           // titles of the posts made
    QHash<QString, int> m_reads;   // person -> posts they opened
    int m_decided = 0;
    int m_paid = 0;
    int m_rounds = 0;
};

} // namespace tarvo::testing::soak
