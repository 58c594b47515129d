#pragma once

#include "approvals/backend.h"
#include "approvals/lookup.h"
#include "approvals/model.h"
#include "approvals/screens/approval_page.h"
#include "approvals/screens/section.h"
#include "testing/language/language_scope.h"

#include "core/clock.h"
#include "core/texts.h"
#include "sync/crypto/signing.h"
#include "sync/transport/call_client.h"
#include "testing/approvals/fake_approval_backend.h"
#include "testing/enrol/enrol_head.h"
#include "testing/run_task.h"
#include "testing/screens/screenshot.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/switch_row.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/snackbar.h"
#include "ui/toast.h"

#include <QApplication>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::approvals::testing {

using tarvo::testing::FakeApprovalBackend;
using tarvo::testing::runTask;
using tarvo::testing::LanguageScope;

// What the head answers the approval screens, kept as documents a test changes: the kinds of
// change, the approvers (certificates the company's root and owner really signed), flows, the
// inbox, requests, delegations and asks. Commands are recorded by the port and answered with
// {"ok": true}; a call or command named in `refuse` fails with that code.
struct FakeApprovalHead {
    FakeApprovalHead();

    tarvo::testing::EnrolCompany company{QStringLiteral("acme")};
    std::shared_ptr<sync::P256SoftwareKey> ownerKey;
    std::shared_ptr<sync::P256SoftwareKey> sariKey;

    Json actions;
    Json approvers;
    Json flows = Json::array();
    Json inbox = Json::array();
    Json requests = Json::array();
    QMap<QString, Json> requestAnswers; // by request id: {"request", "steps", "actions"}
    Json delegates = Json::array();
    Json asks = Json::array();
    QMap<QString, QString> refuse; // call or command name -> code

    Json answer(const QString& name, const Json& arguments) const;

    // An approval certificate of `person`, issued by the owner.
    sync::ApprovalCertificate memberCertificate(const QString& person, const QString& name,
                                                const std::shared_ptr<sync::P256SoftwareKey>& key) const;
};

// A request as the head sends it: a leave request of `requester`, in `status`, at step 1 of 2.
Json requestJson(const QString& id, const QString& requester, const QString& status = QStringLiteral("in_progress"),
                 const Json& metadata = Json{{"days", 3}, {"reason", "Family"}});
// A step of a request.
Json stepJson(const QString& id, const QString& requestId, qint64 order, const QString& assignedTo,
              const QString& status = QStringLiteral("in_progress"));

// A window with the approvals page (or another screen of the section) over a fake port: who the
// device is (owner or member, with or without an approval key) and what the head answers.
class ApprovalScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The device: an owner or a member, with an approval key (a software key) or none.
    void beOwner(bool key);
    void beMember(bool key, const QString& person = QStringLiteral("person-sari"));

    // Shows the approvals page in a window of `size`.
    ApprovalPage* showPage(QSize size = QSize(1280, 800), theme::Brightness brightness = theme::Brightness::light);
    // Shows any widget alone in a window of `size`.
    QWidget* showWidget(QWidget* widget, QSize size = QSize(1280, 800), theme::Brightness brightness = theme::Brightness::light);
    // The section's scope once the page has loaded its lookup.
    LookupScope& scope() const;

    void settle();
    // The visible widget named `name` anywhere in the window (overlays included), or null.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        if (!m_page)
            return nullptr;
        for (T* w : m_page->window()->findChildren<T*>(name)) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
    template <typename T = QWidget>
    QList<T*> findAll(const QString& name) const
    {
        QList<T*> out;
        if (!m_page)
            return out;
        for (T* w : m_page->window()->findChildren<T*>(name)) {
            if (w->isVisible())
                out.append(w);
        }
        return out;
    }
    void click(QWidget* widget);
    // Picks an option of a select by its index: a tap on the select, then on the option.
    void pick(QWidget* select, int index);
    // The overlay route on top, or null.
    ui::OverlayRoute* topRoute() const;
    // The message at the bottom of the window: a guard's snackbar, else a toast; empty for none.
    QString toast() const;
    // Takes both away.
    static void dismissMessages();
    // What the port sent, by name: the arguments of the last one.
    std::optional<Json> lastSent(const QString& name) const;
    int sentCount(const QString& name) const;

    LanguageScope english{Language::English};
    FakeApprovalHead head;
    FakeApprovalBackend backend;
    FakeClock clock{QDateTime(QDate(2025, 3, 7), QTime(12, 0), Qt::UTC)};
    ApprovalPage* page = nullptr;
    std::unique_ptr<tarvo::testing::OffscreenPage> m_page;
};

} // namespace tarvo::approvals::testing
