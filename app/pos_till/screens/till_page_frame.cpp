/*
 * Lays out a title bar above a scrolling body and paints the background of both. Pages fill the
 * column they get from body(), and the back arrow only emits a signal for the page to act on. The
 * constructor and paintEvent share kTitleBarHeight, which keeps the painted line at the bar's
 * lower edge.
 */
#include "pos_till/screens/till_page_frame.h"

#include "pos_till/till_strings.h"
#include "theme/app_theme.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::till {

TillPageFrame::TillPageFrame(const QString& title, bool backArrow, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("till-title-bar"));
    bar->setFixedHeight(kTitleBarHeight);
    auto* barRow = new QHBoxLayout(bar);
    // The left margin is 8 before an arrow and 24 before a bare title.
    barRow->setContentsMargins(backArrow ? 8 : kMargin, 0, kMargin, 0);
    barRow->setSpacing(8);
    if (backArrow) {
        m_back = new ui::AppIconButton(QStringLiteral("arrow_back"));
        m_back->setAccessibleName(TillStrings::instance().text(QStringLiteral("page.back")));
        connect(m_back, &ui::AppIconButton::clicked, this, &TillPageFrame::backRequested);
        barRow->addWidget(m_back);
    }
    m_title = new ui::AppText(title, ui::textStyles().titleLarge, &theme::ColorTokens::foreground);
    barRow->addWidget(m_title, 1);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame's own background shows through, in the light and the dark theme alike.
    scroll->setProperty("tarvoBare", true);
    auto* viewport = new QWidget;
    viewport->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(viewport);
    centring->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto* column = new QWidget;
    // This is a cap, not a fixed width: a frame 800 wide leaves 752 between the margins and the
    // column stops at 480, while one 400 wide leaves it at most 352.
    column->setMaximumWidth(kBodyWidth);
    m_body = new QVBoxLayout(column);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    centring->addWidget(column, 1, Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(viewport);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
}

void TillPageFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const theme::ColorTokens& colours = ui::tokensFor(this);
    painter.fillRect(rect(), colours.background);
    // With a bar 64 high the line fills pixel row 63, the bar's last. It is drawn after the
    // background, which would otherwise cover it.
    painter.fillRect(QRect(0, kTitleBarHeight - 1, width(), 1), colours.border);
}

} // namespace tarvo::till

#include "moc_till_page_frame.cpp"
