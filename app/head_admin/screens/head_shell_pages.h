#pragma once

#include "person/screens/shell_pages.h"

namespace tarvo::head_admin {

// The head pages' own pages and tiles added to `pages`: the owner keys page; on the phone page the
// ask for approval rights, the owner's branch heads, wake-ups and data retention; on the head page
// this phone's backup copy.
person::ShellPages withHeadPages(person::ShellPages pages);

} // namespace tarvo::head_admin
