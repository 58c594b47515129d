#pragma once

#include "people/enrol_links.h"
#include "person/person_config.h"

class QSettings;

namespace tarvo::app {

// "people": owners and admins, when the head serves "people". Roles are changed on the owner's
// device only; on it each person's page also shows whether that person accepted the terms.
person::TarvoSection peopleSection();
// The addresses the phone enrolment dialog shows: the app-download page named by the settings'
// [links] download (an http or https address), else the maker's.
people::EnrolLinks enrolLinksFrom(const QSettings& settings);

// "me": everyone, when the head serves "people"; the binding never manages.
person::TarvoSection meSection();

} // namespace tarvo::app
