/*
 * Lets someone ask for a sign-in code for another person and collects the code once the owner has
 * approved. Choosing a person sends the ask, while refreshes read the invites and fetch the codes
 * of approved ones. These coroutines change only m_error, m_codes, m_invites and m_asking, and
 * showLists rebuilds the lower part of the page from them. The choice of person sits in an area of
 * its own, so a rebuild doesn't touch it.
 */
#include "back_office/screens/browser_invite_page.h"

#include "back_office/back_office_log.h"
#include "back_office/back_office_strings.h"
#include "back_office/screens/code_card.h"
#include "back_office/screens/page_frame.h"
#include "core/async.h"
#include "head_link/shell_link.h"
#include "sync/transport/call_client.h"
#include "ui/app_select.h"
#include "ui/app_spinner.h"
#include "ui/app_text.h"
#include "ui/list_tile.h"
#include "ui/paint.h"

#include <QVBoxLayout>

namespace tarvo::back_office {

namespace {

using PersonSelect = ui::AppSelect<BrowserInvitePage::Person>;

// takeAt hands over the layout item but not its widget, so both are deleted. The widgets go at
// once, so no pointer to a row may be kept across a rebuild.
void clear(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

ui::AppText* errorText(const QString& text, const QString& name)
{
    auto* error = new ui::AppText(text, ui::textStyles().bodyMedium, &theme::ColorTokens::destructive);
    error->setObjectName(name);
    error->setWrap(true);
    return error;
}

} // namespace

BrowserInvitePage::BrowserInvitePage(std::shared_ptr<head_link::ShellLink> link, QWidget* parent)
    : QWidget(parent), m_link(std::move(link))
{
    setObjectName(QStringLiteral("browser-invite-page"));
    QVBoxLayout* column = framePage(this, tBackOffice(QStringLiteral("invite.title")));

    auto* intro = new ui::AppText(tBackOffice(QStringLiteral("invite.intro")), ui::textStyles().bodyLarge,
                                  &theme::ColorTokens::foreground);
    intro->setObjectName(QStringLiteral("browser-invite-intro"));
    intro->setWrap(true);
    column->addWidget(intro);

    auto* people = new QWidget;
    m_peopleArea = new QVBoxLayout(people);
    m_peopleArea->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new ui::AppSpinner;
    spinner->setObjectName(QStringLiteral("browser-invite-people-spinner"));
    m_peopleArea->addWidget(spinner, 0, Qt::AlignLeft);
    // m_people is whatever fills the people area: this spinner first, then the select or an error
    // text.
    m_people = spinner;
    column->addWidget(people);

    auto* lists = new QWidget;
    m_lists = new QVBoxLayout(lists);
    m_lists->setContentsMargins(0, 0, 0, 0);
    m_lists->setSpacing(12);
    column->addWidget(lists);
    column->addStretch(1);

    // Every change of the approvals or the notices, and every reconnection, brings the lists up to date.
    if (m_link) {
        for (const QString& topic : {QStringLiteral("approval"), QStringLiteral("notices")}) {
            head_link::TopicChanges* changes = m_link->changesOf(topic, this);
            connect(changes, &head_link::TopicChanges::changes, this, &BrowserInvitePage::refresh);
        }
        // Changes may have been missed while the link was down, so a refresh follows when it
        // opens. Closing needs none.
        connect(m_link.get(), &head_link::ShellLink::connection, this, [this](bool open) {
            if (open)
                refresh();
        });
    }
    fireAndForget(readPeople(this), QStringLiteral("Reading the people to invite"));
    // Doesn't wait for the people: an invite approved since an earlier visit shows its code even
    // if the list of people fails.
    refresh();
}

QCoro::Task<void> BrowserInvitePage::readPeople(QPointer<BrowserInvitePage> self)
{
    std::shared_ptr<head_link::ShellLink> link = self->m_link;
    QList<Person> people;
    std::optional<QString> failure;
    try {
        auto reading = link->call(QStringLiteral("people.list"));
        const Json answer = co_await std::move(reading);
        people = invitablePeople(answer);
    } catch (const sync::CallFailed& e) {
        failure = e.toString();
    } catch (...) {
        failure = head_link::linkFailureMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // The spinner goes in both cases, and m_people is set again before anything else can read it.
    delete self->m_people;
    if (failure) {
        self->m_people = errorText(*failure, QStringLiteral("browser-invite-people-error"));
        self->m_peopleArea->addWidget(self->m_people);
        co_return;
    }
    self->showPeople(people);
}

void BrowserInvitePage::showPeople(const QList<Person>& people)
{
    auto* select = new PersonSelect(tBackOffice(QStringLiteral("invite.person")), QString(),
                                    [](const Person& person) { return person.name; });
    select->setObjectName(QStringLiteral("browser-invite-person"));
    select->setOptions(std::vector<Person>(people.begin(), people.end()));
    // There is no separate send button: choosing a person sends the ask straight away.
    select->setOnChanged([this](const Person& person) { ask(person.id); });
    select->setEnabled(!m_asking);
    m_people = select;
    m_peopleArea->addWidget(select);
}

void BrowserInvitePage::ask(const QString& personId)
{
    fireAndForget(askOn(this, personId), QStringLiteral("Asking for a browser invite"));
}

QCoro::Task<void> BrowserInvitePage::askOn(QPointer<BrowserInvitePage> self, QString personId)
{
    // All this happens before the first wait, still inside the select's change callback. showLists
    // turns the select off, so a second person can't be chosen until this ask is done.
    self->m_asking = true;
    self->m_error.reset();
    self->showLists();
    std::shared_ptr<head_link::ShellLink> link = self->m_link;
    std::optional<QString> failure;
    try {
        auto asking = link->command(QStringLiteral("browser.invite"), Json{{"person", personId}});
        co_await std::move(asking);
        if (self) {
            // Brings the new invite into the list before the select comes on again. If a refresh
            // is already running, this returns at once and that one runs again.
            auto refreshing = refreshOn(self);
            co_await std::move(refreshing);
        }
    } catch (const sync::CallFailed& e) {
        failure = e.message();
    } catch (...) {
        failure = head_link::linkFailureMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Set only on failure. With no failure here, an error that the refresh has just stored in
    // m_error stays visible.
    if (failure)
        self->m_error = failure;
    self->m_asking = false;
    self->showLists();
}

void BrowserInvitePage::refresh()
{
    fireAndForget(refreshOn(this), QStringLiteral("Bringing the browser invites up to date"));
}

// Runs one refresh at a time: a trigger during a run only asks for one more run after it.
QCoro::Task<void> BrowserInvitePage::refreshOn(QPointer<BrowserInvitePage> self)
{
    if (!self)
        co_return;
    // Three triggers during one run lead to one more run, not three. Overlapping runs could fetch
    // the same approved invite twice, though its code is handed out once.
    if (self->m_refreshing) {
        self->m_again = true;
        co_return;
    }
    self->m_refreshing = true;
    try {
        do {
            // Cleared before the run, not after it, so a trigger that comes while the run is
            // waiting is not lost.
            self->m_again = false;
            auto running = refreshOnce(self);
            co_await std::move(running);
        } while (self && self->m_again);
    } catch (const std::exception& e) {
        qCInfo(lcBackOffice).noquote() << "The browser invites were not brought up to date:" << failureText(e);
    }
    if (self)
        self->m_refreshing = false;
}

QCoro::Task<void> BrowserInvitePage::refreshOnce(QPointer<BrowserInvitePage> self)
{
    std::shared_ptr<head_link::ShellLink> link = self->m_link;
    ++self->m_runs;
    QString failure;
    try {
        auto listing = link->call(QStringLiteral("browser.invites"));
        const Json answer = co_await std::move(listing);
        QList<Invite> open;
        QList<Invite> approved;
        // Everything that isn't approved goes to `open`, refused invites included, so that
        // showLists can tell the person about them.
        for (const Invite& invite : invitesFromJson(answer))
            (invite.status == QLatin1String("approved") ? approved : open).append(invite);
        // An approved invite's code is handed out once: it stays here until the page is left.
        for (const Invite& invite : approved) {
            auto fetching = link->call(QStringLiteral("browser.invitation"), Json{{"id", invite.id}});
            const Json code = co_await std::move(fetching);
            if (!self)
                co_return;
            // Stored and shown after each fetch: with two approved invites, the first code is
            // already on the page if fetching the second one fails.
            self->m_codes.append({BrowserCode::fromJson(code), invite.name});
            self->showLists();
        }
        if (!self)
            co_return;
        // Replaced only when all the codes are in. If a call fails before that, the previous rows
        // stay.
        self->m_invites = open;
        self->showLists();
        co_return;
    } catch (const sync::CallFailed& e) {
        failure = e.message();
    }
    if (self) {
        self->m_error = failure;
        self->showLists();
    }
}

void BrowserInvitePage::showLists()
{
    // The cast gives null while the area holds the spinner or an error text, and then there is
    // nothing to switch.
    if (auto* select = dynamic_cast<PersonSelect*>(m_people))
        select->setEnabled(!m_asking);
    // Rebuilt from the fields each time: the error first, then the codes, then the open invites.
    // Codes come from m_codes, because the head can't be asked for them again. The select is
    // outside m_lists, so this is allowed even from its own callback.
    clear(m_lists);
    if (m_error)
        m_lists->addWidget(errorText(*m_error, QStringLiteral("browser-invite-error")));
    for (const NamedCode& code : m_codes) {
        auto* name = new ui::AppText(code.name, ui::textStyles().titleMedium, &theme::ColorTokens::foreground);
        name->setObjectName(QStringLiteral("browser-invite-code-name"));
        m_lists->addWidget(name);
        m_lists->addWidget(new CodeCard(code.code, true));
    }
    for (const Invite& invite : m_invites) {
        // Any status but "pending" is shown as not approved, with the block icon in the
        // destructive colour; approved invites were already split off in refreshOnce.
        const bool pending = invite.status == QLatin1String("pending");
        auto* row = new ui::ListTile(pending ? QStringLiteral("hourglass_empty") : QStringLiteral("block"), invite.name,
                                     tBackOffice(pending ? QStringLiteral("invite.waiting") : QStringLiteral("invite.notApproved")));
        row->setObjectName(QStringLiteral("browser-invite-") + invite.id);
        if (!pending)
            row->setIconColorToken(&theme::ColorTokens::destructive);
        m_lists->addWidget(row);
    }
}

} // namespace tarvo::back_office

#include "moc_browser_invite_page.cpp"
