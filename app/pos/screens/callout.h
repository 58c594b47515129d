#pragma once

#include "pos/screens/pos_widgets.h"
#include "ui/app_chip.h"
#include "ui/status_badge.h"
#include "ui/count_badge.h"
#include "ui/app_avatar.h"

#include <functional>
#include <optional>

namespace tarvo::ui {
class AppButton;
class AppText;
} // namespace tarvo::ui

namespace tarvo::pos {

// The colour of a tone: success, warning and info their tokens, danger the error colour,
// neutral the muted text colour.
theme::ColorToken toneColor(ui::StatusTone tone);

// A tinted notice: the tone's icon, the title, an optional muted message and, when both a label
// and an action are given, a small tint button at the right that runs the action.
class PosCallout : public PosBox {
    Q_OBJECT
public:
    PosCallout(ui::StatusTone tone, const QString& title, const std::optional<QString>& message = std::nullopt,
               const QString& icon = {}, const std::optional<QString>& actionLabel = std::nullopt,
               std::function<void()> onAction = {}, QWidget* parent = nullptr);

    ui::StatusTone tone() const { return m_tone; }
    QString title() const;
    QString message() const;
    // Null unless both a label and an action were given.
    ui::AppButton* actionButton() const { return m_action; }

private:
    ui::StatusTone m_tone;
    ui::AppText* m_title;
    ui::AppText* m_message = nullptr;
    ui::AppButton* m_action = nullptr;
};

} // namespace tarvo::pos
