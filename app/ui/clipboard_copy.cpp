/*
 * Sets the clipboard text first, then shows a success toast; with a null context the copy happens
 * silently.
 */
#include "ui/clipboard_copy.h"

#include "ui/toast.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tarvo::ui {

void copyWithNotice(QWidget* context, const QString& text, const QString& notice)
{
    QGuiApplication::clipboard()->setText(text);
    if (context)
        showAppToast(context, notice, AppAlertTone::success);
}

} // namespace tarvo::ui
