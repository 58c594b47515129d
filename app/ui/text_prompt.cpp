/*
 * Shows a centred overlay with a one-field dialog and suspends the caller until the overlay
 * closes. Both confirming signals send the field's text to the closer, while cancelling dismisses
 * the route.
 */
#include "ui/text_prompt.h"

#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_field.h"
#include "ui/overlay_host.h"

#include <QLineEdit>

namespace tarvo::ui {

QCoro::Task<std::optional<QString>> showTextPrompt(QWidget* context, QString title, QString fieldLabel, QString initial,
                                                   QString confirmLabel, QString cancelLabel)
{
    OverlayOptions options;
    options.placement = OverlayPlacement::center;
    options.insets = QMargins(32, 24, 32, 24);
    options.maxWidth = AppDialog::kMaxWidth;
    options.objectName = QStringLiteral("text-prompt-route");
    // The builder borrows the arguments by reference. They are by-value parameters of a coroutine,
    // so they live in its frame until the await below has finished.
    auto showing = showOverlay<QString>(
        context,
        [&](RouteCloser<QString> closer) {
            auto* dialog = new AppDialog(title, QString(), confirmLabel, cancelLabel);
            dialog->setObjectName(QStringLiteral("text-prompt"));
            auto* field = new AppField(fieldLabel);
            field->setObjectName(QStringLiteral("text-prompt-field"));
            field->setText(initial);
            field->setAutofocus(true);
            dialog->setContent(field);
            // The text is read when a signal fires, not when the dialog is built. `closer` is
            // copied because the builder's parameter is gone by then.
            auto confirm = [closer, field] { closer(field->text()); };
            QObject::connect(dialog, &AppDialog::confirmed, dialog, confirm);
            QObject::connect(field, &AppField::submitted, dialog, confirm);
            // The route is looked up on the signal, as the overlay receives the dialog only after
            // this connection is made.
            QObject::connect(dialog, &AppDialog::cancelled, dialog, [dialog] {
                if (OverlayRoute* route = OverlayRoute::enclosing(dialog))
                    route->dismiss();
            });
            return dialog;
        },
        options);
    co_return co_await std::move(showing);
}

} // namespace tarvo::ui
