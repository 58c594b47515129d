#pragma once

#include "core/container.h"
#include "pos/screens/pos_routes.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace tarvo::till {

// The till app's router: the four point-of-sale pages and their redirect, run again whenever
// the cashier session or the device's readiness changes. Outside the four paths the device gate
// while the device is not ready, else the page of the session's stage. `container` must outlive it.
std::unique_ptr<pos::PosRouter> makeTillRouter(Container& container,
                                               std::function<QWidget*(Container&)> registerPage = {});

} // namespace tarvo::till
