#pragma once

namespace tarvo::testing {

class HeadServices;

// Each feature of the test head adds its calls and commands here, one function per feature in
// its own file of this folder, registered once in services.cpp.
void addHeadInfoServices(HeadServices& services);
// The terms due, the current documents, acceptances and who accepted.
void addTermsServices(HeadServices& services);
// Notices since a cursor and push registration.
void addNoticeServices(HeadServices& services);
void addApprovalServices(HeadServices& services);

// Every feature above, in one call.
void addAllServices(HeadServices& services);

} // namespace tarvo::testing
