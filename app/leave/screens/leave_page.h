#pragma once

#include "leave/leave_backend.h"
#include "leave/leave_records.h"
#include "ui/watched.h"

#include "core/container.h"

#include <QHash>
#include <QWidget>

#include <memory>

namespace tarvo::ui {
class AppBar;
class AppIconButton;
class ExtendedFab;
class TileListView;
class TileRowRef;
} // namespace tarvo::ui

namespace tarvo::leave {

// The member's leave in one keyed list: a balance row per type with a yearly allowance, their
// requests with their status, and the company's holidays. A newer answer is shown in place.
class LeaveContent : public ui::WatchedContent<LeaveOverview> {
    Q_OBJECT
public:
    explicit LeaveContent(QWidget* parent = nullptr);
    void showValue(const LeaveOverview& overview) override;

    ui::TileListView* list() const { return m_list; }
    QList<ui::TileRowRef> balanceRows() const;
    QList<ui::TileRowRef> requestRows() const;
    QList<ui::TileRowRef> holidayRows() const;
    bool showsNoRequestsLine() const;
    bool showsHolidaysHeading() const;

    // What one of the member's requests says when opened: its kind, days, length and state, and,
    // while it waits, where it is decided and withdrawn.
    struct RequestDetails {
        QString title;
        QString text;
    };
    static RequestDetails detailsOf(const QList<LeaveType>& types, const LeaveRequest& request);

Q_SIGNALS:
    // One of the member's requests was opened (a tap, Enter).
    void requestOpened(const RequestDetails& details);

private:
    ui::TileListView* m_list;
    QHash<QString, RequestDetails> m_details;
};

// The Leave section's page: the member's balances, requests and holidays, a floating button that
// asks for leave and, for owners and admins, a button to everyone's leave.
class LeavePage : public QWidget {
    Q_OBJECT
public:
    explicit LeavePage(Container& container, QWidget* parent = nullptr);

    ui::Watched<LeaveOverview>* view() const { return m_view; }
    ui::AppBar* appBar() const { return m_bar; }
    ui::ExtendedFab* askButton() const { return m_ask; }
    // Null when this user may not see everyone's leave.
    ui::AppIconButton* everyoneButton() const { return m_everyone; }
    // Null until the first answer has come.
    LeaveContent* content() const;

    // Reads the types afresh and opens the ask form with them.
    void askForLeave();
    // Shows everyone's leave over this page.
    void openEveryone();
    // Shows an opened request in a dialog.
    void showRequest(const LeaveContent::RequestDetails& details);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] static QCoro::Task<void> runAsk(QPointer<LeavePage> self, std::shared_ptr<LeaveBackend> backend);
    void placeButton();

    std::shared_ptr<LeaveBackend> m_backend;
    ui::AppBar* m_bar;
    ui::AppIconButton* m_everyone = nullptr;
    ui::Watched<LeaveOverview>* m_view;
    ui::ExtendedFab* m_ask;
};

} // namespace tarvo::leave
