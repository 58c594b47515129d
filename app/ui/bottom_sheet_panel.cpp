/*
 * Paints the sheet's card and handle, sizes the panel around one content widget and lets the user
 * drag it down. A left press records where the pointer and the panel were, moves shift the panel
 * from that spot, and the release either dismisses the enclosing route or puts the panel back.
 */
#include "ui/bottom_sheet_panel.h"

#include "theme/app_theme.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::ui {

BottomSheetPanel::BottomSheetPanel(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("app-bottom-sheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, static_cast<int>(kHandleAreaHeight), 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
}

QSize BottomSheetPanel::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), heightForWidth(QWidget::sizeHint().width()));
}

int BottomSheetPanel::heightForWidth(int width) const
{
    // The side margins are zero, so the content is asked with the full width; content 300 high
    // makes a panel of 348.
    const int inner = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    return static_cast<int>(kHandleAreaHeight) + inner;
}

void BottomSheetPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = tokensFor(this);
    p.fillPath(topRoundedRect(QRectF(rect()), theme::themeconst::sheetRadius), t.card);
    QColor handle = t.mutedForeground;
    handle.setAlphaF(0.4);
    const QRectF bar((width() - kHandleWidth) / 2, (kHandleAreaHeight - kHandleHeight) / 2, kHandleWidth, kHandleHeight);
    p.fillPath(roundedRect(bar, kHandleHeight / 2), handle);
}

void BottomSheetPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Global coordinates, because the panel moves under the pointer during the drag and local
        // ones would shift with it.
        m_dragStart = event->globalPosition().y();
        m_restPosition = pos();
    }
    event->accept();
}

void BottomSheetPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragStart) {
        // Upward movement counts as zero, so the panel does not rise above its resting place.
        const int dy = std::max(0, static_cast<int>(event->globalPosition().y() - *m_dragStart));
        move(m_restPosition.x(), m_restPosition.y() + dy);
    }
    event->accept();
}

void BottomSheetPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragStart) {
        const double dy = std::max(0.0, event->globalPosition().y() - *m_dragStart);
        m_dragStart.reset();
        // A panel 500 high must be dragged more than 150 pixels; at exactly 150 it goes back.
        if (dy > kDismissFraction * height()) {
            dismissEnclosingRoute(this);
        } else {
            move(m_restPosition);
        }
    }
    event->accept();
}

} // namespace tarvo::ui

#include "moc_bottom_sheet_panel.cpp"
