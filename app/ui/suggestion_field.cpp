/*
 * Connects a completer over a list of strings to the field's line edit. The completer filters
 * while the user types, and the event filter also opens the list on a click or the Down key.
 * offered() applies the matching rule separately, so a change to the completer's matching must be
 * made there too.
 */
#include "ui/suggestion_field.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>

namespace tarvo::ui {

SuggestionField::SuggestionField(const QString& label, QStringList suggestions, QWidget* parent)
    : AppField(label, 1, parent)
{
    m_model = new QStringListModel(std::move(suggestions), this);
    m_completer = new QCompleter(m_model, this);
    m_completer->setObjectName(QStringLiteral("suggestions"));
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchContains);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    // Tells the completer not to rely on sorted data, so suggestions may come in any order and are
    // listed in that order.
    m_completer->setModelSorting(QCompleter::UnsortedModel);
    m_completer->setMaxVisibleItems(6);
    m_completer->popup()->setObjectName(QStringLiteral("suggestion-list"));
    lineEdit()->setCompleter(m_completer);
    lineEdit()->installEventFilter(this);
}

QStringList SuggestionField::offered() const
{
    QStringList out;
    const QString typed = text().toLower();
    for (const QString& suggestion : m_model->stringList()) {
        // An empty text is contained in every string, so an empty field offers the whole list.
        // Typing "AN" picks Banana and Mango from Banana, Cherry, Mango.
        if (suggestion.toLower().contains(typed))
            out.append(suggestion);
    }
    return out;
}

void SuggestionField::showSuggestions()
{
    // Set by hand because opening the list involves no typing, and the completer may still hold an
    // earlier prefix.
    m_completer->setCompletionPrefix(text());
    m_completer->complete();
}

bool SuggestionField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit()) {
        // The press is not consumed, so the line edit still places its cursor. Down is consumed
        // when it opens the list; once the list is visible, this filter leaves both alone.
        if (event->type() == QEvent::MouseButtonPress && !m_completer->popup()->isVisible())
            showSuggestions();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down
            && !m_completer->popup()->isVisible()) {
            showSuggestions();
            return true;
        }
    }
    return AppField::eventFilter(watched, event);
}

} // namespace tarvo::ui

#include "moc_suggestion_field.cpp"
