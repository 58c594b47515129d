/*
 * A watched view is given readMe, the backend's changes and a factory for the content widget,
 * whose showValue then puts each record on screen. The fixed rows are built once in the content's
 * constructor, and showValue only alters their visibility and text. The phone rows are the
 * exception: they are keyed by device id, so showKeys has to run before rowOf can find them.
 */
#include "people/screens/me_page.h"
#include "people/people_log.h"
#include "people/screens/person_feature.h"
#include "person_ui/feature_policies.h"

#include "people/people_reads.h"
#include "people/people_strings.h"
#include "people/roles.h"
#include "people/screens/page_parts.h"
#include "ui/app_bar.h"
#include "ui/app_text.h"
#include "ui/keyed_column.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::people {

MeContent::MeContent(QString deviceId, QWidget* parent)
    : ui::WatchedContent<MeRecord>(parent), m_deviceId(std::move(deviceId))
{
    setObjectName(QStringLiteral("me-content"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ui::ScrollColumn(kColumnWidth, 0);
    scroll->setObjectName(QStringLiteral("me-scroll"));
    m_scroll = scroll;
    outer->addWidget(m_scroll);
    QVBoxLayout* column = scroll->column();
    column->setContentsMargins(0, 8, 0, 24);

    // This row and the person, phone and mail rows all stay in the column; showValue shows either
    // this one or the person's, depending on whether the record holds a person.
    m_notListed = new ui::ListTile(QString(), tPeople(QStringLiteral("me.notListed")));
    m_notListed->setObjectName(QStringLiteral("me-not-listed"));
    column->addWidget(m_notListed);
    m_person = new ui::ListTile(QStringLiteral("person"), QString());
    m_person->setObjectName(QStringLiteral("me-person"));
    column->addWidget(m_person);
    m_phone = new ui::ListTile(QStringLiteral("phone"), QString());
    m_phone->setObjectName(QStringLiteral("me-phone-number"));
    column->addWidget(m_phone);
    m_mail = new ui::ListTile(QStringLiteral("mail_outline"), QString());
    m_mail->setObjectName(QStringLiteral("me-mail"));
    column->addWidget(m_mail);

    column->addWidget(pageDivider());
    column->addWidget(pageHeading(tPeople(QStringLiteral("me.phones")), QStringLiteral("me-phones-heading")));
    m_phones = new ui::KeyedColumn;
    m_phones->setObjectName(QStringLiteral("me-phones"));
    column->addWidget(m_phones);
}

void MeContent::showValue(const MeRecord& record)
{
    const bool listed = record.person.has_value();
    m_notListed->setVisible(!listed);
    m_person->setVisible(listed);
    // The listed test comes first so that record.person is not dereferenced when it is empty. A
    // listed person with no number, or an empty one, gets no phone row; the mail row follows the
    // same rule.
    m_phone->setVisible(listed && present(record.person->phone));
    m_mail->setVisible(listed && present(record.person->email));
    if (listed) {
        const Person& person = *record.person;
        m_person->setTitle(person.name);
        // An unknown branch gives an empty string, which is removed before joining so that no
        // separator is left dangling: "North" and "Owner" become "North · Owner", while "Owner"
        // without a branch stays "Owner".
        QStringList parts{branchName(record.branches, person.branch).value_or(QString()),
                          describeRoles(person.roles, record.branches)};
        parts.removeAll(QString());
        m_person->setSubtitle(parts.join(QStringLiteral(" \u00B7 ")));
        m_phone->setTitle(person.phone.value_or(QString()));
        m_mail->setTitle(person.email.value_or(QString()));
    }

    QStringList devices;
    for (const PhoneEntry& phone : record.phones)
        devices.append(phone.device);
    // The factory sets only the icon and the device id, which is also the key. The state line can
    // change while the device stays the same, so it is written in the loop below for every phone
    // in the record, not just for new rows.
    m_phones->showKeys(devices, [](const QString& device) {
        auto* row = new ui::ListTile(QStringLiteral("smartphone"), device);
        row->setObjectName(QStringLiteral("me-phone-row"));
        return row;
    });
    for (const PhoneEntry& phone : record.phones) {
        // Revoked is tested first, so the phone in hand reads as revoked, not as this phone, once
        // its enrolment is withdrawn.
        const QString state = phone.revoked                ? QStringLiteral("phone.revoked")
                              : phone.device == m_deviceId ? QStringLiteral("me.thisPhone")
                                                           : QStringLiteral("phone.inUse");
        static_cast<ui::ListTile*>(m_phones->rowOf(phone.device))->setSubtitle(tPeople(state));
    }
}

QList<ui::ListTile*> MeContent::phoneRows() const
{
    QList<ui::ListTile*> rows;
    // The cast holds because the factory in showValue makes nothing but ListTile rows.
    for (QWidget* row : m_phones->rows())
        rows.append(static_cast<ui::ListTile*>(row));
    return rows;
}

MePage::MePage(Container& container, QString deviceId, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("me-page"));
    std::shared_ptr<PeopleBackend> backend = container.readShared(peopleBackendProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new ui::AppBar(tPeople(QStringLiteral("me.title")));
    column->addWidget(m_bar);
    // The lambdas keep their own copies of the backend pointer and the device id, since they can
    // run after this constructor and its parameters are gone.
    m_view = new ui::Watched<MeRecord>(
        person_ui::headPolicy(peopleFailures), [backend] { return readMe(backend); }, backend->changes(),
        [deviceId](std::function<void()>) { return new MeContent(deviceId); });
    m_view->setObjectName(QStringLiteral("me-view"));
    column->addWidget(m_view, 1);
}

MeContent* MePage::content() const
{
    return static_cast<MeContent*>(m_view->content());
}

} // namespace tarvo::people
