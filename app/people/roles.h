#pragma once

#include "people/person.h"

#include <QString>
#include <QStringList>

namespace tarvo::people {

inline const QString kOwnerRole = QStringLiteral("owner");
inline const QString kAdminRole = QStringLiteral("admin");
inline const QString kManagerRolePrefix = QStringLiteral("manager@");

// The role that makes someone the manager of a branch.
QString managerRole(const QString& branchId);
bool isManagerRole(const QString& role);

// A role as people read it, in the current language: "Owner", "Admin", "Manager, " and the
// branch's name ("?" for a branch `branches` lacks), or a free role as it is.
QString roleLabel(const QString& role, const Branches& branches);
// Every role by roleLabel, in order, joined by " · "; empty for no roles.
QString describeRoles(const QStringList& roles, const Branches& branches);

// A person's device as people know it: "This PC" for `ownDevice`, else by what enrolled it
// ("Phone" for a member's own, "Owner's device"...), never by its id.
QString phoneTitle(const PhoneEntry& phone, const QString& ownDevice = QString());
// Its state ("Revoked" or "In use") and the short form of its id that tells two apart.
QString phoneSubtitle(const PhoneEntry& phone);

// The free roles of a list (neither "admin" nor a manager's), joined by ", ", as the roles
// dialog's text field starts.
QString otherRolesText(const QStringList& roles);
// The roles the roles dialog sends: the ticked "admin" and manager roles of `ticked` in their
// order, then the pieces of `othersText` split at ",", trimmed, without empty ones and in lower
// case; a role already taken is not added again.
QStringList chosenRoles(const QStringList& ticked, const QString& othersText);

} // namespace tarvo::people
