/*
 * Builds a tinted notice box in one go, in the constructor: the icon at the top left, the title
 * and optional message beside it, and an optional button below at the right. toneColor turns the
 * tone into a theme token, which colours both the box and the icon. The accessors only read back
 * what the constructor set up.
 */
#include "pos/screens/callout.h"

#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvo::pos {

theme::ColorToken toneColor(ui::StatusTone tone)
{
    switch (tone) {
    case ui::StatusTone::success:
        return &theme::ColorTokens::success;
    case ui::StatusTone::warning:
        return &theme::ColorTokens::warning;
    case ui::StatusTone::danger:
        return &theme::ColorTokens::destructive;
    case ui::StatusTone::info:
        return &theme::ColorTokens::info;
    // Neutral leaves the switch for the fallback below. With no default label, a compiler can warn
    // when a new tone is not handled here.
    case ui::StatusTone::neutral:
        break;
    }
    return &theme::ColorTokens::mutedForeground;
}

PosCallout::PosCallout(ui::StatusTone tone, const QString& title, const std::optional<QString>& message,
                       const QString& icon, const std::optional<QString>& actionLabel, std::function<void()> onAction,
                       QWidget* parent)
    : PosBox(toneColor(tone), toneColor(tone), parent), m_tone(tone)
{
    setObjectName(QStringLiteral("pos-callout"));
    // Wrapped texts inside may need more height than one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* column = new QVBoxLayout(this);
    const int pad = space(posSpacing().sm);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(space(posSpacing().xs));
    auto* row = new QHBoxLayout;
    row->setSpacing(space(posSpacing().xs + 2));
    // An empty icon name falls back to info_outline, whatever the tone.
    const QString glyph = icon.isEmpty() ? QStringLiteral("info_outline") : icon;
    row->addWidget(new PosIcon(glyph, toneColor(tone), 20), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(space(posSpacing().xxs));
    m_title = new ui::AppText(title, ui::textStyles().bodyMedium.withWeight(600), &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("callout-title"));
    m_title->setWrap(true);
    texts->addWidget(m_title);
    // A message that is present but empty still gets its label; only nullopt leaves m_message
    // null, and message() then returns a null string.
    if (message) {
        m_message = new ui::AppText(*message, ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
        m_message->setObjectName(QStringLiteral("callout-message"));
        m_message->setWrap(true);
        texts->addWidget(m_message);
    }
    row->addLayout(texts, 1);
    column->addLayout(row);
    // Both parts are needed: a label without an action would give a button that does nothing when
    // clicked.
    if (actionLabel && onAction) {
        m_action = new ui::AppButton(*actionLabel, ui::AppButtonVariant::tint, ui::AppButtonSize::small);
        m_action->setObjectName(QStringLiteral("callout-action"));
        connect(m_action, &ui::AppButton::clicked, this, std::move(onAction));
        column->addWidget(m_action, 0, Qt::AlignRight);
    }
}

QString PosCallout::title() const
{
    return m_title->text();
}

QString PosCallout::message() const
{
    return m_message ? m_message->text() : QString();
}

} // namespace tarvo::pos

#include "moc_callout.cpp"
