#pragma once

#include <QWidget>

namespace tarvo::ui {

// The room a row keeps at either side of its content. A list tile and a switch row keep their
// own (16) on a page; among a form's fields they take none, so their icon, text and switch line
// up with the fields' edges.
inline constexpr char kSideInsetProperty[] = "tarvoSideInset";

// The row's side inset: the one set on it, else `fallback`.
int sideInset(const QWidget* row, int fallback);
// Gives a ListTile or a SwitchRow (or any row laid out by its own layout) `inset` at both sides.
void setSideInset(QWidget* row, int inset);

} // namespace tarvo::ui
