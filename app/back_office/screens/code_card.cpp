/*
 * Fills an AppCard in its constructor with a column of two texts, the code and its expiry line,
 * and hands the finished column to the card. The class keeps no pointer to either text, so a new
 * code needs a new card. The expiry passes through localTimeOfDay, which leaves the language's way
 * of writing times to formatTime.
 */
#include "back_office/screens/code_card.h"

#include "back_office/back_office_strings.h"
#include "core/local_dates.h"
#include "core/texts.h"
#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/selectable_text.h"

#include <QLocale>
#include <QVBoxLayout>

namespace tarvo::back_office {

QString localTimeOfDay(const QDateTime& moment)
{
    return formatTime(moment);
}

CodeCard::CodeCard(const BrowserCode& code, bool forSomeoneElse, QWidget* parent) : ui::AppCard(nullptr, parent)
{
    setObjectName(QStringLiteral("browser-code-card"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    theme::TextStyle codeStyle = ui::textStyles().displaySmall;
    codeStyle.letterSpacing = 4;
    auto* shown = new ui::SelectableText(code.shown(), codeStyle, &theme::ColorTokens::cardForeground);
    shown->setObjectName(QStringLiteral("browser-code"));
    column->addWidget(shown);
    // Both wordings take the time as their one argument, so forSomeoneElse changes the sentence
    // and not the moment.
    auto* valid = new ui::AppText(tBackOffice(forSomeoneElse ? QStringLiteral("code.handOver") : QStringLiteral("code.validUntil"),
                                              {localTimeOfDay(code.expires)}),
                                  ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    valid->setObjectName(QStringLiteral("browser-code-validity"));
    valid->setWrap(true);
    column->addWidget(valid);
    setChild(content);
    setPadding(16);
}

} // namespace tarvo::back_office

#include "moc_code_card.cpp"
