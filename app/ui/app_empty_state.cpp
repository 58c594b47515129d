/*
 * Stacks an icon circle, title, message and optional button in a centred column on a bordered
 * panel. The texts live in their labels, so the getters and setters go straight to those, and a
 * click on the button is passed on as the panel's own signal. Whether there is a button is settled
 * in the constructor.
 */
#include "ui/app_empty_state.h"

#include "ui/app_button.h"
#include "ui/app_text.h"
#include "ui/paint.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::ui {

namespace {
class IconCircle : public QWidget {
public:
    explicit IconCircle(const QString& icon) : m_icon(icon)
    {
        setObjectName(QStringLiteral("empty-state-icon"));
        setFixedSize(AppEmptyState::kCircle, AppEmptyState::kCircle);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would draw a black outline round the circle.
        p.setPen(Qt::NoPen);
        // Colours are looked up at paint time, so a repaint after a theme switch picks up the new
        // ones.
        p.setBrush(colorsFor(this).primaryTint());
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, QRectF(rect()), m_icon, tokensFor(this).primary, AppEmptyState::kIconSize);
    }

private:
    QString m_icon;
};
} // namespace

AppEmptyState::AppEmptyState(const QString& icon, const QString& title, const QString& message,
                             const std::optional<QString>& actionLabel, QWidget* parent)
    : QWidget(parent), m_icon(icon)
{
    setObjectName(QStringLiteral("empty-state"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 28, 20, 28);
    layout->setSpacing(0);
    // Paired with the stretch at the end: the two share the spare height equally and keep the
    // column in the middle.
    layout->addStretch(1);

    m_circle = new IconCircle(icon);
    layout->addWidget(m_circle, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    m_title = new AppText(title, textStyles().titleMedium.withSize(16).withWeight(700), &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("empty-state-title"));
    m_title->setWrap(true);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(m_title);
    layout->addSpacing(4);

    m_message = new AppText(message, textStyles().bodySmall.withSize(13), &theme::ColorTokens::mutedForeground);
    m_message->setObjectName(QStringLiteral("empty-state-message"));
    m_message->setWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setMaxTextWidth(280);
    layout->addWidget(m_message);

    // Tests for a value, not for text: an empty string still makes a button, and only nullopt
    // leaves m_action null. The gap above is added here too, so a panel without an action has no
    // extra space under its message.
    if (actionLabel) {
        layout->addSpacing(14);
        m_action = new AppButton(*actionLabel, AppButtonVariant::tint, AppButtonSize::small);
        m_action->setObjectName(QStringLiteral("empty-state-action"));
        connect(m_action, &AppButton::clicked, this, &AppEmptyState::actionTriggered);
        layout->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

QString AppEmptyState::title() const
{
    return m_title->text();
}

void AppEmptyState::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString AppEmptyState::message() const
{
    return m_message->text();
}

void AppEmptyState::setMessage(const QString& message)
{
    m_message->setText(message);
}

void AppEmptyState::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = tokensFor(this);
    const double r = radiiFor(this).large;
    p.fillPath(roundedRect(QRectF(rect()), r), t.background);
    p.setPen(QPen(t.border, 1));
    // The painter still has its default empty brush, so this strokes the border without filling
    // over the background. The half-pixel inset keeps the 1 px line within the widget.
    p.drawPath(roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r));
}

} // namespace tarvo::ui

#include "moc_app_empty_state.cpp"
