#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tarvo::people {

// The pieces the person page and the Me page are built from besides their rows.
// A thin line across the column.
QWidget* pageDivider();
// A heading over a group of rows, lined up with the rows' text.
QWidget* pageHeading(const QString& text, const QString& name);
// Whether a contact detail is there to show.
bool present(const std::optional<QString>& text);

} // namespace tarvo::people
