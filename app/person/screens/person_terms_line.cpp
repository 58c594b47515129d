/*
 * Shows one line about a person's acceptance of the terms, in a tile that stays hidden until there
 * is something to say. The first show event starts the call; its answer goes through textOf, and
 * only a readable one fills the tile and reveals it.
 */
#include "person/screens/person_terms_line.h"

#include "core/async.h"
#include "person/person_records.h"
#include "person/person_strings.h"
#include "ui/list_tile.h"

#include <QVBoxLayout>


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
    const std::optional<TermsStanding> standing = TermsStanding::fromJson(answer, person);
    if (!standing)
        return std::nullopt;
    return Text{termsStandingText(*standing), standing->acceptedAt.has_value()};
}

QString PersonTermsLine::text() const
{
    // isHidden() tells whether the tile itself was hidden, so the text is also reported while a
    // parent widget is not on screen.
    return m_tile->isHidden() ? QString() : m_tile->title();
}

void PersonTermsLine::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_asked) {
        // Set before the call starts, so that a second show event during the wait does not ask
        // again. It stays set after a failure.
        m_asked = true;
        fireAndForget(load(), QStringLiteral("Reading who accepted the terms"));
    }
}

QCoro::Task<void> PersonTermsLine::load()
{
    AliveGuard alive(this);
    // The local copy keeps the link alive across the wait even if the row is deleted meanwhile;
    // after that, no member may be touched.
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
