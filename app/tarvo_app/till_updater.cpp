/*
 * Supplies the default updater port, which is empty, and the page that runTill shows as the whole
 * application when an updater reports that it is going back. With the default port that check ends
 * early, so the page appears only with ports that bring their own updater.
 */
#include "tarvo_app/till_updater.h"

#include "pos/screens/pos_widgets.h"
#include "pos_till/till_strings.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::app {

std::optional<TillUpdater> tillUpdater()
{
    return std::nullopt;
}

TillGoingBackPage::TillGoingBackPage(QWidget* parent)
    : QWidget(parent), m_text(till::TillStrings::instance().text(QStringLiteral("till.goingBack")))
{
    setObjectName(QStringLiteral("till-going-back"));
    auto* column = new QVBoxLayout(this);
    constexpr int kMargin = 32;
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(pos::space(pos::posSpacing().lg));
    column->addStretch(1);
    column->addWidget(new pos::PosSpinner(32), 0, Qt::AlignHCenter);
    auto* text = new ui::AppText(m_text, ui::textStyles().bodyLarge, &theme::ColorTokens::foreground);
    text->setObjectName(QStringLiteral("till-going-back-text"));
    text->setWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setMaxTextWidth(520);
    column->addWidget(text);
    // Matches the stretch above the spinner, so spinner and text stay vertically centred at any
    // window height.
    column->addStretch(1);
}

QString TillGoingBackPage::text() const
{
    return m_text;
}

// The colour is looked up on each paint, so a repaint picks up the tokens then in force.
void TillGoingBackPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ui::tokensFor(this).background);
}

} // namespace tarvo::app

#include "moc_till_updater.cpp"
