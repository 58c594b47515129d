#include "people/roles.h"

#include "people/people_strings.h"
#include "sync/identity/certificates.h"

namespace tarvo::people {

QString managerRole(const QString& branchId)
{
    return kManagerRolePrefix + branchId;
}

bool isManagerRole(const QString& role)
{
    return role.startsWith(kManagerRolePrefix);
}

QString roleLabel(const QString& role, const Branches& branches)
{
    if (role == kOwnerRole)
        return tPeople(QStringLiteral("role.owner"));
    if (role == kAdminRole)
        return tPeople(QStringLiteral("role.admin"));
    if (isManagerRole(role)) {
        const QString branch = role.mid(kManagerRolePrefix.size());
        return tPeople(QStringLiteral("role.manager"), {branchName(branches, branch).value_or(QStringLiteral("?"))});
    }
    return role;
}

QString describeRoles(const QStringList& roles, const Branches& branches)
{
    QStringList labels;
    for (const QString& role : roles)
        labels.append(roleLabel(role, branches));
    return labels.join(QStringLiteral(" \u00B7 "));
}

QString phoneTitle(const PhoneEntry& phone, const QString& ownDevice)
{
    if (!ownDevice.isEmpty() && phone.device == ownDevice)
        return tPeople(QStringLiteral("me.thisPhone"));
    for (const char* role : {"member", "owner", "admin"})
        if (phone.role == QLatin1String(role))
            return tPeople(QStringLiteral("phone.of.") + QLatin1String(role));
    return tPeople(QStringLiteral("phone.of.other"));
}

QString phoneSubtitle(const PhoneEntry& phone)
{
    return tPeople(phone.revoked ? QStringLiteral("phone.revoked") : QStringLiteral("phone.inUse")) +
           QStringLiteral(" \u00B7 ") + tPeople(QStringLiteral("phone.id"), {sync::shortDeviceId(phone.device)});
}

QString otherRolesText(const QStringList& roles)
{
    QStringList others;
    for (const QString& role : roles) {
        if (role != kAdminRole && !isManagerRole(role))
            others.append(role);
    }
    return others.join(QStringLiteral(", "));
}

QStringList chosenRoles(const QStringList& ticked, const QString& othersText)
{
    QStringList chosen;
    for (const QString& role : ticked) {
        if ((role == kAdminRole || isManagerRole(role)) && !chosen.contains(role))
            chosen.append(role);
    }
    for (const QString& piece : othersText.split(QLatin1Char(','))) {
        const QString role = piece.trimmed().toLower();
        if (!role.isEmpty() && !chosen.contains(role))
            chosen.append(role);
    }
    return chosen;
}

} // namespace tarvo::people
