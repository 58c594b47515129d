#pragma once

#include <QString>
#include <QWidget>

namespace tarvo::person_ui {

// The pieces the staff-record pages put between their rows.
// A heading in the title style over a group of rows, lined up with the rows' text.
QWidget* listHeading(const QString& text, const QString& objectName);
// A thin rule across the list.
QWidget* listRule();
// A centred line of text in place of a list that has nothing to show.
QWidget* emptyListLine(const QString& text, const QString& objectName);

} // namespace tarvo::person_ui
