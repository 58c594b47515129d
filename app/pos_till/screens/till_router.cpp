/*
 * Builds the router from the point of sale's routes, passing the register page's builder through.
 */
#include "pos_till/screens/till_router.h"

namespace tarvo::till {

std::unique_ptr<pos::PosRouter> makeTillRouter(Container& container, std::function<QWidget*(Container&)> registerPage)
{
    return std::make_unique<pos::PosRouter>(container, pos::posRoutes(std::move(registerPage)));
}

} // namespace tarvo::till
