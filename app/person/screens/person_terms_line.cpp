#include "person/screens/person_terms_line.h"

#include "core/local_dates.h"
#include "core/async.h"
#include "core/iso_time.h"
#include "person/head_answers.h"
#include "person/person_strings.h"
#include "ui/list_tile.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::person {

PersonTermsLine::PersonTermsLine(std::shared_ptr<head_link::ShellLink> link, QString person, QWidget* parent)
    : QWidget(parent), m_link(std::move(link)), m_person(std::move(person))
{
    setObjectName(QStringLiteral("person-terms-line"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tile = new ui::ListTile(QString(), QString());
    m_tile->setDense(true);
    m_tile->hide();
    layout->addWidget(m_tile);
}

std::optional<PersonTermsLine::Text> PersonTermsLine::textOf(const Json& answer, const QString& person)
{
    if (!answer.is_object())
        return std::nullopt;
    const std::optional<QString> version = textIn(answer, "version");
    const Json* people = listIn(answer, "people");
    if (!version || !people)
        return std::nullopt;
    const Json* entry = nullptr;
    for (const Json& item : *people) {
        if (textIn(item, "person") == person) {
            entry = &item;
            break;
        }
    }
    if (entry) {
        const Json* versions = listIn(*entry, "versions");
        const std::optional<QString> at = textIn(*entry, "at");
        const std::optional<QDateTime> time = at ? tryParseIso(*at) : std::nullopt;
        const bool holds = versions && std::any_of(versions->begin(), versions->end(), [&](const Json& v) {
                               return v.is_string() && json::asString(v) == *version;
                           });
        if (holds && time) {
            const QString date = formatDate(*time);
            return Text{tPerson(QStringLiteral("terms.accepted"), {*version, date}), true};
        }
    }
    return Text{tPerson(QStringLiteral("terms.notAccepted"), {*version}), false};
}

QString PersonTermsLine::text() const
{
    return m_tile->isHidden() ? QString() : m_tile->title();
}

void PersonTermsLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_asked) {
        m_asked = true;
        fireAndForget(load(), QStringLiteral("Reading who accepted the terms"));
    }
}

QCoro::Task<void> PersonTermsLine::load()
{
    AliveGuard alive(this);
    const std::shared_ptr<head_link::ShellLink> link = m_link;
    Json answer;
    try {
        auto asking = link->call(QStringLiteral("terms.people"));
        answer = co_await std::move(asking);
    } catch (...) {
        co_return; // the row shows nothing
    }
    if (!alive)
        co_return;
    const std::optional<Text> line = textOf(answer, m_person);
    if (!line)
        co_return;
    m_accepted = line->accepted;
    m_tile->setIcon(line->accepted ? QStringLiteral("gavel") : QString());
    m_tile->setTitle(line->text);
    m_tile->show();
}

} // namespace tarvo::person

#include "moc_person_terms_line.cpp"
