/*
 * Stands in for the head that the approvals screens talk to, and runs those screens in an
 * offscreen window. SetUp() points backend.handler at FakeApprovalHead::answer(), so a call from a
 * page is answered with whatever JSON the test has put into head at that moment. A test picks who
 * it is with beOwner() or beMember(), then builds the window with showPage() or showWidget(), acts
 * through click() and pick(), and reads the outcome from toast(), lastSent() and sentCount().
 * Showing and clicking end with settle(), so the outcome can be read at once.
 */
#include "screens_fixture.h"

#include "theme/app_theme.h"

#include <QScrollArea>

namespace tarvo::approvals::testing {

namespace {

// The certificate is a copy, and its other fields must be final before this call: the signature
// covers signingBytes() as they are now.
sync::ApprovalCertificate signedBy(sync::ApprovalCertificate certificate, const sync::P256SoftwareKey& signer)
{
    certificate.sig = signer.signNow(certificate.signingBytes());
    return certificate;
}

} // namespace

FakeApprovalHead::FakeApprovalHead()
    : ownerKey(std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("owner-phone")))),
      sariKey(std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("phone-sari"))))
{
    actions = json::parse(std::string_view(
        R"([{"method":"leave.request","label":"Leave","context_fields":{"days":"Days","reason":"Reason","paid":"Paid"}},)"
        R"({"method":"expense.claim","label":"Expense claim","context_fields":{"amount":"Amount","category":"Category"}},)"
        R"({"method":"pos.saveProduct","label":"Product change","context_fields":{}}])"));
    sync::ApprovalCertificate owner;
    owner.company = company.id();
    owner.person = QStringLiteral("person-owner");
    owner.device = QStringLiteral("owner-phone");
    owner.name = QStringLiteral("Ibu Ani");
    owner.roles = {QStringLiteral("owner")};
    owner.key = ownerKey->publicKey();
    owner.issuer = sync::ApprovalCertificate::rootIssuer;
    owner.issued = tarvo::testing::EnrolCompany::kIssued;
    owner.certify = true;
    // The company's root key signs the owner, and the owner's key signs the members, so ownerKey
    // has to exist before memberCertificate() is called. Tests remove entries by position: 0 is
    // the owner, 1 Sari, 2 Andi.
    approvers = Json::array({signedBy(owner, company.rootKey()).toJson(),
                             memberCertificate(QStringLiteral("person-sari"), QStringLiteral("Sari"), sariKey).toJson(),
                             memberCertificate(QStringLiteral("person-andi"), QStringLiteral("Andi"), nullptr).toJson()});
}

sync::ApprovalCertificate FakeApprovalHead::memberCertificate(const QString& person, const QString& name,
                                                              const std::shared_ptr<sync::P256SoftwareKey>& key) const
{
    sync::ApprovalCertificate c;
    c.company = company.id();
    c.person = person;
    // mid(7) drops the prefix "person-", so person-sari gets the device phone-sari.
    c.device = QStringLiteral("phone-") + person.mid(7);
    c.name = name;
    c.roles = {QStringLiteral("admin"), QStringLiteral("finance")};
    // Without a key a new pair is made and only its public half is kept, so nobody can sign for
    // that person; Andi is such a case.
    c.key = key ? key->publicKey() : sync::P256SoftwareKey::generate(c.device).publicKey();
    c.issuer = QStringLiteral("owner-phone");
    c.issued = tarvo::testing::EnrolCompany::kIssued + 1000;
    return signedBy(c, *ownerKey);
}

Json FakeApprovalHead::answer(const QString& name, const Json& arguments) const
{
    // Refusals come first, so a name in refuse fails even when an answer is ready for it.
    if (refuse.contains(name))
        throw sync::CallFailed(refuse.value(name), QStringLiteral("Refused: ") + name);
    if (name == QLatin1String("approval.actions"))
        return actions;
    if (name == QLatin1String("approval.approvers"))
        return approvers;
    if (name == QLatin1String("approval.flows"))
        return flows;
    if (name == QLatin1String("approval.inbox"))
        return inbox;
    if (name == QLatin1String("approval.requests"))
        return requests;
    if (name == QLatin1String("approval.delegates"))
        return delegates;
    if (name == QLatin1String("approval.asks"))
        return asks;
    if (name == QLatin1String("approval.request")) {
        const QString id = json::getString(arguments, "id");
        if (!requestAnswers.contains(id))
            throw sync::CallFailed(QStringLiteral("not_found"), QStringLiteral("No such request"));
        return requestAnswers.value(id);
    }
    // Commands, decisions and unknown names all succeed without changing the head's data. A test
    // that wants an effect edits that data and notifies the backend.
    return Json{{"ok", true}};
}

Json requestJson(const QString& id, const QString& requester, const QString& status, const Json& metadata)
{
    return Json{{"id", id},
                {"flow_id", "flow-leave"},
                {"entity_type", "leave.request"},
                {"entity_id", "leave-" + id.toStdString()},
                {"requester_id", requester},
                {"current_step", 1},
                {"total_steps", 2},
                {"status", status},
                {"submitted_at", "2025-03-01T08:30:00.000Z"},
                {"metadata", metadata},
                {"created_at", "2025-03-01T08:30:00.000Z"}};
}

Json stepJson(const QString& id, const QString& requestId, qint64 order, const QString& assignedTo, const QString& status)
{
    return Json{{"id", id},
                {"request_id", requestId},
                {"step_id", "flow-step-" + std::to_string(order)},
                {"step_order", order},
                {"assigned_to", assignedTo},
                {"status", status},
                {"created_at", "2025-03-01T08:30:00.000Z"}};
}

void ApprovalScreenTest::SetUp()
{
    ui::Animations::setInstant(true);
    backend.trustAnchor = head.company.anchor();
    // The handler reads head at the time of each call, so edits made after SetUp() count from the
    // next call on.
    backend.handler = [this](const QString& name, const Json& arguments) { return head.answer(name, arguments); };
    beMember(false);
}

void ApprovalScreenTest::TearDown()
{
    dismissMessages();
    // The pointer is cleared before the window goes, so it does not point at a deleted page while
    // the remaining events run. Animations are a global setting and are put back last.
    page = nullptr;
    m_page.reset();
    tarvo::testing::processEvents();
    ui::Animations::setInstant(false);
}

void ApprovalScreenTest::beOwner(bool key)
{
    backend.owner = true;
    backend.person = QStringLiteral("person-owner");
    backend.device = QStringLiteral("owner-phone");
    backend.approvalKey = key ? head.ownerKey : nullptr;
}

void ApprovalScreenTest::beMember(bool key, const QString& person)
{
    backend.owner = false;
    backend.person = person;
    backend.device = QStringLiteral("phone-") + person.mid(7);
    // The key is Sari's whatever person is given, so a decision made under another name would
    // still verify against her key.
    backend.approvalKey = key ? head.sariKey : nullptr;
}

ApprovalPage* ApprovalScreenTest::showPage(QSize size, theme::Brightness brightness)
{
    m_page.reset();
    page = new ApprovalPage(&backend, PageHost::overWindow(), clock);
    m_page = std::make_unique<tarvo::testing::OffscreenPage>(page, size, brightness);
    settle();
    return page;
}

QWidget* ApprovalScreenTest::showWidget(QWidget* widget, QSize size, theme::Brightness brightness)
{
    page = nullptr;
    m_page.reset();
    m_page = std::make_unique<tarvo::testing::OffscreenPage>(widget, size, brightness);
    settle();
    return widget;
}

LookupScope& ApprovalScreenTest::scope() const
{
    LookupScope* s = page ? page->scope() : nullptr;
    if (!s)
        throw StateError(QStringLiteral("The approvals page has not loaded its lookup"));
    return *s;
}

void ApprovalScreenTest::settle()
{
    if (m_page)
        m_page->settle();
    else
        tarvo::testing::processEvents();
    // Every screen stays inside the test's window: a widget shown before it has a parent would be
    // a window of its own.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && (!m_page || w != m_page->window()))
            ADD_FAILURE() << "A stray window: " << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

void ApprovalScreenTest::click(QWidget* widget)
{
    // A failed ASSERT leaves click() only, and the test goes on after it.
    ASSERT_NE(widget, nullptr);
    // A user scrolls to a control before tapping it.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            scroll->ensureWidgetVisible(widget, 0, 0);
            settle();
        }
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
    settle();
}

void ApprovalScreenTest::pick(QWidget* select, int index)
{
    ASSERT_NE(select, nullptr);
    click(select->findChild<QWidget*>(QStringLiteral("select-row")));
    click(find<QWidget>(QStringLiteral("select-option-%1").arg(index)));
}

ui::OverlayRoute* ApprovalScreenTest::topRoute() const
{
    return m_page ? ui::OverlayHost::of(m_page->window())->topRoute() : nullptr;
}

QString ApprovalScreenTest::toast() const
{
    // A snackbar wins over a toast card when both are up, which is why dismissMessages() clears
    // both.
    if (ui::Snackbar* bar = ui::currentSnackbar())
        return bar->message();
    ui::AppToastCard* card = ui::currentAppToast();
    return card ? card->message() : QString();
}

void ApprovalScreenTest::dismissMessages()
{
    ui::dismissSnackbar();
    ui::dismissAppToast();
}

std::optional<Json> ApprovalScreenTest::lastSent(const QString& name) const
{
    for (auto it = backend.sent.crbegin(); it != backend.sent.crend(); ++it) {
        if (it->name == name)
            return it->arguments;
    }
    // Nothing sent is told apart from a call sent with empty arguments.
    return std::nullopt;
}

int ApprovalScreenTest::sentCount(const QString& name) const
{
    // The count runs over all that backend.sent holds, so a test clears the list or compares with
    // an earlier count when it means one action alone.
    return static_cast<int>(std::count_if(backend.sent.begin(), backend.sent.end(),
                                          [&name](const FakeApprovalBackend::Sent& s) { return s.name == name; }));
}

} // namespace tarvo::approvals::testing
