#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tarvo::ui {

// Asks for one line of text in a dialog: the title, a field (labelled `fieldLabel`) holding
// `initial`, focused, and cancel and confirm buttons. Confirm, or Enter in the field, completes
// with the text exactly as typed (untrimmed, possibly empty); cancel, the scrim or Escape with
// nothing.
[[nodiscard]] QCoro::Task<std::optional<QString>> showTextPrompt(QWidget* context, QString title, QString fieldLabel,
                                                                 QString initial, QString confirmLabel,
                                                                 QString cancelLabel);

} // namespace tarvo::ui
