#pragma once

#include "core/container.h"
#include "core/head_port.h"
#include "core/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarvo::expense {

// The expense screens' way to the head's "expense" area (and "files.put" for receipt photos), which
// the host binds to the device's link: its changes follow the topic "expense"; owners and admins
// manage (they open everyone's claims).
using ExpenseBackend = HeadPort;

// The port the expense pages read when they are built; reading it fails until the host overrides it.
extern const Provider<ExpenseBackend> expenseBackendProvider;

// A receipt photo on its way to the head: its bytes and their type ("image/jpeg").
struct ReceiptPhoto {
    QByteArray bytes;
    QString mime;
    bool operator==(const ReceiptPhoto&) const = default;
};

// Lets the user choose a receipt photo; nothing when they chose none. `context` is the screen
// that asks (dialogs open over its window). Without `pick` there is no picker.
struct ReceiptPicker {
    std::function<QCoro::Task<std::optional<ReceiptPhoto>>(QObject* context)> pick;
};

// The host's receipt picker; one without `pick` by default, and then the claim form offers no photo.
extern const Provider<ReceiptPicker> receiptPickerProvider;

} // namespace tarvo::expense
