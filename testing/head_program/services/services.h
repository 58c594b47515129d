#pragma once

namespace tarvo::testing {

class HeadServices;

// Each feature of the test head adds its calls and commands here, one function per feature in
// its own file of this folder, registered once in services.cpp.
void addHeadInfoServices(HeadServices& services);
// The company's people, their roles and phones ("people.").
void addPeopleServices(HeadServices& services);
// The terms due, the current documents, acceptances and who accepted.
void addTermsServices(HeadServices& services);
// Notices since a cursor and push registration.
void addNoticeServices(HeadServices& services);
void addApprovalServices(HeadServices& services);
// The owner's catalogue, stock, cashiers and sales report ("pos."), kept in the head's replica.
void addCatalogServices(HeadServices& services);

// Every feature above, in one call.
void addAllServices(HeadServices& services);

} // namespace tarvo::testing
