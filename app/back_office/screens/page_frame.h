#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

namespace tarvo::back_office {

// Lays out a page pushed in its section: an app bar with its title and a back button (which
// leaves the page), and under it a scrolling column whose layout is given back to be filled.
QVBoxLayout* framePage(QWidget* page, const QString& title);

} // namespace tarvo::back_office
