#pragma once

namespace tarvo::testing {

class HeadServices;

// Each feature of the test head adds its calls and commands here, one function per feature in
// its own file of this folder, registered once in services.cpp.
void addHeadInfoServices(HeadServices& services);
void addApprovalServices(HeadServices& services);
void addAttendanceServices(HeadServices& services);

// Every feature above, in one call.
void addAllServices(HeadServices& services);

} // namespace tarvo::testing
