#pragma once

#include "ui/form_dialog.h"
#include "ui/overlay_host.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tarvo::catalog {

// A catalogue dialog's two actions: "Cancel" dismisses it, "Save" runs `save`. Their object names
// are the prefix followed by "-cancel" and "-save".
std::pair<ui::AppButton*, ui::AppButton*> addCancelAndSave(ui::FormDialog* dialog, const QString& prefix,
                                                           std::function<void()> cancel, std::function<void()> save);

// Shows a catalogue dialog over the window of `context`; completes with what the dialog closes
// with, or nothing when it is dismissed (or `context` has gone: the dialog is deleted unshown).
template <typename T, typename Dialog>
[[nodiscard]] QCoro::Task<std::optional<T>> showCatalogDialog(QPointer<QWidget> context, Dialog* dialog, int width,
                                                              QString routeName)
{
    if (!context) {
        delete dialog;
        co_return std::nullopt;
    }
    std::function<QWidget*(ui::RouteCloser<T>)> build = [dialog](ui::RouteCloser<T> closer) {
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<T>(context, std::move(build), ui::FormDialog::overlayOptions(width, routeName));
    co_return co_await std::move(showing);
}

} // namespace tarvo::catalog
