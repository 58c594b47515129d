/*
 * Shows one person in two layers: an outer page that reads the record, watches for changes and
 * sends commands, and an inner content widget that displays the record and reports clicks as
 * signals. The watched view gets a factory that builds the content and connects its signals to the
 * page. Records flow inward and requests outward, so the content does not touch the backend. The
 * page's actions take the name, roles and branches they need from the record the content last
 * showed. Enrolling and deactivating run as static coroutines that hold the page by a QPointer,
 * since it may close while they wait.
 */
#include "people/screens/person_page.h"
#include "people/people_log.h"
#include "people/screens/person_feature.h"
#include "person_ui/feature_policies.h"

#include "people/people_reads.h"
#include "people/people_strings.h"
#include "people/roles.h"
#include "people/screens/enrol_phone_dialog.h"
#include "people/screens/guarded_commands.h"
#include "people/screens/page_parts.h"
#include "people/screens/person_form.h"
#include "people/screens/roles_dialog.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/guard.h"
#include "ui/keyed_column.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"

#include "core/async.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::people {

namespace {

// The title starts empty because showValue fills it for each record; the name given here is the
// object name, not a shown text.
ui::ListTile* infoRow(const QString& icon, const QString& name)
{
    auto* row = new ui::ListTile(icon, QString());
    row->setObjectName(name);
    return row;
}

// Waits for a dialog whose answer the page does not need: the head's notice shows the change.
QCoro::Task<void> untilClosed(QCoro::Task<bool> dialog)
{
    // Dropping the answer turns a task with a bool into one without a value, the form in which
    // edit and changeRoles pass it to fireAndForget.
    co_await std::move(dialog);
}


} // namespace

// Creates the fixed rows once, in display order, including those a given person may not need.
// showValue then changes texts and visibility, so the order of the column stays the same from
// record to record.
PersonContent::PersonContent(bool canManage, PersonTiles tiles, QWidget* parent)
    : ui::WatchedContent<PersonRecord>(parent), m_canManage(canManage), m_tiles(std::move(tiles))
{
    setObjectName(QStringLiteral("person-content"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_bar = new ui::AppBar(QString());
    m_bar->setObjectName(QStringLiteral("person-bar"));
    m_bar->setBackButton(true, tPeople(QStringLiteral("common.back")));
    connect(m_bar, &ui::AppBar::backRequested, this, &PersonContent::backRequested);
    m_edit = new ui::AppIconButton(QStringLiteral("edit"));
    m_edit->setObjectName(QStringLiteral("person-edit"));
    m_edit->setTooltip(tPeople(QStringLiteral("person.edit")));
    connect(m_edit, &ui::AppIconButton::clicked, this, &PersonContent::editRequested);
    m_bar->addAction(m_edit);
    outer->addWidget(m_bar);

    // The local variable keeps the ScrollColumn type, which column() needs; m_scroll holds the
    // same widget as a plain QScrollArea.
    auto* scroll = new ui::ScrollColumn(kColumnWidth, 0);
    scroll->setObjectName(QStringLiteral("person-scroll"));
    m_scroll = scroll;
    outer->addWidget(m_scroll, 1);
    QVBoxLayout* column = scroll->column();
    column->setContentsMargins(0, 8, 0, 24);

    m_left = infoRow(QStringLiteral("logout"), QStringLiteral("person-left"));
    column->addWidget(m_left);
    m_branch = infoRow(QStringLiteral("storefront"), QStringLiteral("person-branch"));
    column->addWidget(m_branch);
    m_phone = infoRow(QStringLiteral("phone"), QStringLiteral("person-phone"));
    column->addWidget(m_phone);
    m_mail = infoRow(QStringLiteral("mail_outline"), QStringLiteral("person-mail"));
    column->addWidget(m_mail);
    column->addWidget(pageDivider());

    m_roles = new ui::ListTile(QString(), tPeople(QStringLiteral("person.roles")));
    m_roles->setObjectName(QStringLiteral("person-roles"));
    m_changeRoles = new ui::AppButton(tPeople(QStringLiteral("person.changeRoles")), ui::AppButtonVariant::ghost,
                                      ui::AppButtonSize::small);
    m_changeRoles->setObjectName(QStringLiteral("person-change-roles"));
    connect(m_changeRoles, &ui::AppButton::clicked, this, &PersonContent::changeRolesRequested);
    m_roles->setTrailing(m_changeRoles);
    column->addWidget(m_roles);
    m_note = new ui::ListTile(QString(), tPeople(QStringLiteral("person.rolesByOwner")));
    m_note->setObjectName(QStringLiteral("person-roles-note"));
    m_note->setDense(true);
    m_note->titleText()->setColorToken(&theme::ColorTokens::mutedForeground);
    column->addWidget(m_note);

    // The tiles get a box with its own layout, so showTiles can empty it without touching the rows
    // around it and can hide it as a whole.
    m_tilesBox = new QWidget;
    m_tilesBox->setObjectName(QStringLiteral("person-tiles"));
    m_tilesColumn = new QVBoxLayout(m_tilesBox);
    m_tilesColumn->setContentsMargins(0, 0, 0, 0);
    m_tilesColumn->setSpacing(0);
    column->addWidget(m_tilesBox);

    column->addWidget(pageDivider());
    column->addWidget(pageHeading(tPeople(QStringLiteral("person.phones")), QStringLiteral("person-phones-heading")));
    m_noPhones = new ui::ListTile(QString(), tPeople(QStringLiteral("person.noPhones")));
    m_noPhones->setObjectName(QStringLiteral("person-no-phones"));
    column->addWidget(m_noPhones);
    m_phones = new ui::KeyedColumn;
    m_phones->setObjectName(QStringLiteral("person-phones"));
    column->addWidget(m_phones);

    // One parent for both buttons and the divider between them, so showValue hides or shows them
    // with a single call.
    m_actions = new QWidget;
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(ui::ListTile::kPaddingX, 8, ui::ListTile::kPaddingX, 0);
    actions->setSpacing(12);
    m_enrol = new ui::AppButton(tPeople(QStringLiteral("person.enrol")), ui::AppButtonVariant::tint);
    m_enrol->setObjectName(QStringLiteral("person-enrol"));
    m_enrol->setLeadingIcon(QStringLiteral("qr_code"));
    m_enrol->setExpand(true);
    connect(m_enrol, &ui::AppButton::clicked, this, &PersonContent::enrolRequested);
    actions->addWidget(m_enrol);
    actions->addWidget(pageDivider());
    m_deactivate = new ui::AppButton(tPeople(QStringLiteral("person.deactivate")), ui::AppButtonVariant::secondary);
    m_deactivate->setObjectName(QStringLiteral("person-deactivate"));
    m_deactivate->setLeadingIcon(QStringLiteral("person_off"));
    m_deactivate->setExpand(true);
    connect(m_deactivate, &ui::AppButton::clicked, this, &PersonContent::deactivateRequested);
    actions->addWidget(m_deactivate);
    column->addWidget(m_actions);
}

void PersonContent::showValue(const PersonRecord& record)
{
    // Stored because the page's actions read the person and the branches back through record();
    // person below refers to the caller's record, not to this copy.
    m_record = record;
    const Person& person = record.person;
    m_bar->setTitle(person.name);

    m_left->setVisible(!person.active);
    // The title is set for active people too, with an empty value when there is none, but the row
    // is hidden for them.
    m_left->setTitle(tPeople(QStringLiteral("person.leftOn"), {person.left.value_or(QString())}));
    // "No branch" also stands in when branchName finds no name for the id, whereas the person form
    // shows the id in that case.
    m_branch->setTitle(
        branchName(record.branches, person.branch).value_or(tPeople(QStringLiteral("person.noBranch"))));
    m_phone->setVisible(present(person.phone));
    m_phone->setTitle(person.phone.value_or(QString()));
    m_mail->setVisible(present(person.email));
    m_mail->setTitle(person.email.value_or(QString()));

    m_roles->setSubtitle(person.roles.isEmpty() ? tPeople(QStringLiteral("role.none"))
                                                : describeRoles(person.roles, record.branches));
    // The button needs all three: a viewer who can manage, a person who is not an owner, and one
    // who is active. The note depends on the viewer alone, so someone who can manage sees neither
    // button nor note on an owner's page.
    m_changeRoles->setVisible(m_canManage && !person.isOwner() && person.active);
    m_note->setVisible(!m_canManage);

    showTiles(person);
    showPhones(record.phones);
    // Enrolling and deactivating are offered for an active person who is not an owner; m_canManage
    // plays no part here.
    m_actions->setVisible(person.active && !person.isOwner());
}

// Whether the tiles are rebuilt is decided by Person's own comparison with the person they were
// last built for, so a record that differs just in its phones leaves them in place.
void PersonContent::showTiles(const Person& person)
{
    // The tiles are built for a person: a newer answer about the same person keeps them.
    if (m_tilesFor && *m_tilesFor == person)
        return;
    m_tilesFor = person;
    // takeAt hands back the layout item but does not delete its widget, so both are released here.
    // The widget goes by deleteLater, which lets a tile that is still handling an event finish
    // first.
    while (QLayoutItem* item = m_tilesColumn->takeAt(0)) {
        if (QWidget* tile = item->widget())
            tile->deleteLater();
        delete item;
    }
    // Two cases add nothing: an empty function, which would throw if called, and a tile function
    // that returns null for this person.
    for (const PersonTile& tile : m_tiles) {
        if (QWidget* built = tile ? tile(person) : nullptr)
            m_tilesColumn->addWidget(built);
    }
    // Counts what was really added: three functions of which one returns a widget leave the box
    // visible, while three nulls hide it.
    m_tilesBox->setVisible(m_tilesColumn->count() > 0);
}

// Works in two passes: showKeys first brings the rows in line with the device ids, then the loop
// sets the state of each phone's row, whether it was kept or newly made.
void PersonContent::showPhones(const QList<PhoneEntry>& phones)
{
    m_noPhones->setVisible(phones.isEmpty());
    QStringList devices;
    for (const PhoneEntry& phone : phones)
        devices.append(phone.device);
    // Rows stay with their phone's device id, so a focused button survives a reload.
    m_phones->showKeys(devices, [this](const QString& device) {
        // This builder sets just what follows from the device id. Anything that can change between
        // two records, such as whether the phone is revoked, belongs in the loop below, because a
        // kept row is not built again.
        auto* row = new ui::ListTile(QStringLiteral("smartphone"), device);
        row->setObjectName(QStringLiteral("person-phone-row"));
        auto* revoke = new ui::AppButton(tPeople(QStringLiteral("phone.revoke")), ui::AppButtonVariant::ghost,
                                         ui::AppButtonSize::small);
        revoke->setObjectName(QStringLiteral("person-revoke"));
        // The device id is captured by value, since the click comes long after this call has
        // ended.
        connect(revoke, &ui::AppButton::clicked, this, [this, device] { Q_EMIT revokeRequested(device); });
        row->setTrailing(revoke);
        return row;
    });
    for (const PhoneEntry& phone : phones) {
        auto* row = phoneRowOf(phone.device);
        row->setSubtitle(tPeople(phone.revoked ? QStringLiteral("phone.revoked") : QStringLiteral("phone.inUse")));
        // A revoked phone keeps its row but loses its button, and so does a phone for which
        // isMembersOwn() is false.
        row->trailing()->setVisible(!phone.revoked && phone.isMembersOwn());
    }
}

// The cast relies on the builder in showPhones making ListTile rows; a change of the row type
// there must be followed here and in phoneRows.
ui::ListTile* PersonContent::phoneRowOf(const QString& device) const
{
    return static_cast<ui::ListTile*>(m_phones->rowOf(device));
}

// Returns the button even while it is hidden, as on a revoked phone, so a caller that cares must
// check its visibility. Null when the device has no row.
ui::AppButton* PersonContent::revokeButtonOf(const QString& device) const
{
    ui::ListTile* row = phoneRowOf(device);
    return row ? static_cast<ui::AppButton*>(row->trailing()) : nullptr;
}

QList<ui::ListTile*> PersonContent::phoneRows() const
{
    QList<ui::ListTile*> rows;
    for (QWidget* row : m_phones->rows())
        rows.append(static_cast<ui::ListTile*>(row));
    return rows;
}

PersonPage::PersonPage(std::shared_ptr<PeopleBackend> backend, QString id, PersonTiles tiles, EnrolLinks links,
                       QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend)), m_id(std::move(id)), m_links(std::move(links))
{
    setObjectName(QStringLiteral("person-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Local copies for the read below, which captures them instead of the page and so does not
    // depend on the page being alive.
    std::shared_ptr<PeopleBackend> port = m_backend;
    const QString personId = m_id;
    // Asked once while the page is built and captured by the factory, so content made later gets
    // the same value.
    const bool canManage = m_backend->canManage();
    m_view = new ui::Watched<PersonRecord>(
        person_ui::headPolicy(peopleFailures), [port, personId] { return readPerson(port, personId); }, m_backend->changes(),
        [this, canManage, tiles](std::function<void()>) {
            auto* content = new PersonContent(canManage, tiles);
            connect(content, &PersonContent::editRequested, this, &PersonPage::edit);
            connect(content, &PersonContent::changeRolesRequested, this, &PersonPage::changeRoles);
            connect(content, &PersonContent::revokeRequested, this, &PersonPage::revoke);
            connect(content, &PersonContent::enrolRequested, this, &PersonPage::enrol);
            connect(content, &PersonContent::deactivateRequested, this, &PersonPage::deactivate);
            // The navigator is looked up at the click because the page may not have been placed in
            // one yet while this constructor runs. Without a navigator, going back does nothing.
            connect(content, &PersonContent::backRequested, this, [this] {
                if (auto* navigator = ui::SectionNavigator::of(this))
                    navigator->pop();
            });
            return content;
        });
    m_view->setObjectName(QStringLiteral("person-view"));
    column->addWidget(m_view);
}

// The cast relies on the factory above making a PersonContent. A null passes through, so callers
// test it before use.
PersonContent* PersonPage::content() const
{
    return static_cast<PersonContent*>(m_view->content());
}

void PersonPage::edit()
{
    // Until a record has been shown there is no person to hand on, so the request is dropped.
    // changeRoles, enrol and deactivate begin with the same test.
    if (!content() || !content()->record())
        return;
    // The form takes the person by value, so a newer record that arrives while it is open does not
    // change what is being edited.
    auto showing = showPersonForm(this, m_backend, content()->record()->person);
    fireAndForget(untilClosed(std::move(showing)), QStringLiteral("Edit person"));
}

void PersonPage::changeRoles()
{
    if (!content() || !content()->record())
        return;
    // The reference is used just until the call below has copied the person and the branches into
    // the dialog's parameters; a later record may replace what it refers to.
    const PersonRecord& record = *content()->record();
    auto showing = showRolesDialog(this, m_backend, record.person, record.branches);
    fireAndForget(untilClosed(std::move(showing)), QStringLiteral("Change roles"));
}

// Needs no record, unlike the other actions: the device id comes with the signal and is the whole
// content of the command.
void PersonPage::revoke(const QString& device)
{
    fireAndForget(sendFromPage(this, m_backend, QStringLiteral("people.revokePhone"), Json{{"device", device}}),
                  QStringLiteral("Revoke phone"));
}

void PersonPage::enrol()
{
    if (!content() || !content()->record())
        return;
    // The name is copied now, so the enrolment dialog shows it as it was at the click.
    fireAndForget(runEnrol(QPointer<PersonPage>(this), m_backend, m_id, content()->record()->person.name, m_links),
                  QStringLiteral("Enrol a phone"));
}

void PersonPage::deactivate()
{
    if (!content() || !content()->record())
        return;
    fireAndForget(runDeactivate(QPointer<PersonPage>(this), m_backend, m_id, content()->record()->person.name),
                  QStringLiteral("Deactivate person"));
}

// Runs two steps: the guarded "people.enrolPhone" command, then a dialog showing the code taken
// from its answer. The command for a short code is not sent here but packed as a function for the
// dialog to call.
QCoro::Task<void> PersonPage::runEnrol(QPointer<PersonPage> self, std::shared_ptr<PeopleBackend> backend, QString id,
                                       QString name, EnrolLinks links)
{
    // Captures the backend and the id by value, so the command does not reach through the page.
    std::function<QCoro::Task<Json>()> action = [backend, id] {
        return backend->command(QStringLiteral("people.enrolPhone"), Json{{"id", id}});
    };
    auto asking = ui::guardValue<Json>(QPointer<QWidget>(self.data()), std::move(action), person_ui::headPolicy(peopleFailures));
    const std::optional<Json> answer = co_await std::move(asking);
    // Without an answer there is no code to show, and without the page there is nothing to show
    // the dialog over.
    if (!answer || !self)
        co_return;
    const QString code = enrolmentCodeOf(*answer);
    ShortCodeRequest shortCode = [backend, id] {
        return backend->command(QStringLiteral("people.joinCode"), Json{{"id", id}});
    };
    auto showing = showEnrolPhoneDialog(self.data(), name, code, std::move(shortCode), std::move(links));
    co_await std::move(showing);
}

// Asks for confirmation and sends the command after a yes. The page is tested before the question,
// which needs it as its context, and again afterwards, because it may have closed while the
// question was open.
QCoro::Task<void> PersonPage::runDeactivate(QPointer<PersonPage> self, std::shared_ptr<PeopleBackend> backend,
                                            QString id, QString name)
{
    if (!self)
        co_return;
    auto asking = ui::showAppDialog(self.data(), tPeople(QStringLiteral("deactivate.title"), {name}),
                                    tPeople(QStringLiteral("deactivate.body")),
                                    tPeople(QStringLiteral("person.deactivate")), tPeople(QStringLiteral("common.cancel")));
    const bool yes = co_await std::move(asking);
    if (!yes || !self)
        co_return;
    auto sending = sendGuarded(QPointer<QWidget>(self.data()), backend, QStringLiteral("people.deactivate"),
                               Json{{"id", id}});
    // The result is not used: the page changes when the watched view reads the person again, not
    // from here.
    co_await std::move(sending);
}

} // namespace tarvo::people
