/*
 * Holds the rules behind the configuration types: what a tapped notice hands back, which sections
 * a device gets, and two providers whose factories throw until they are overridden.
 */
#include "person/person_config.h"

#include "core/error.h"

namespace tarvo::person {

std::optional<QString> tapPayloadOf(const NoticeRecord& notice)
{
    if (notice.page)
        return notice.page;
    return notice.section;
}

bool everyone(const sync::DeviceCertificate&)
{
    return true;
}

bool TarvoSection::shownFor(const sync::DeviceCertificate& certificate, const std::optional<QSet<QString>>& serves) const
{
    if (canSee && !canSee(certificate))
        return false;
    // Without a set of served services the feature is not checked: a section needing "x" shows for
    // nullopt, but not for an empty set.
    return !feature || !serves || serves->contains(*feature);
}

const Provider<TarvoConfig> tarvoConfigProvider(QStringLiteral("tarvoConfig"), [](Container&) -> std::shared_ptr<TarvoConfig> {
    throw StateError(QStringLiteral("The app must override tarvoConfigProvider"));
});

const Provider<head_link::HeadVault> tarvoVaultProvider(QStringLiteral("tarvoVault"),
                                                        [](Container&) -> std::shared_ptr<head_link::HeadVault> {
                                                            throw StateError(QStringLiteral("The app must override tarvoVaultProvider"));
                                                        });

} // namespace tarvo::person

#include "moc_person_config.cpp"
