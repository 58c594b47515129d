/*
 * Answers the "terms." calls from one state document, which holds the current texts under
 * "current" and the acceptances under "accepted". An acceptance is filed under the person, under
 * the device for a caller without a person, or under the word "company" for the company's own
 * terms, as a list of versions per kind. The texts are seeded on first use, so the handlers go
 * through current() before they touch "accepted". A client reads a version from "terms.current"
 * and sends it back with "terms.accept", which checks that it is still the current one, saves and
 * publishes.
 */
#include "core/iso_time.h"
#include "core/json.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

#include <QDateTime>

namespace tarvo::testing {

namespace {

const QString kTermsFeature = QStringLiteral("terms");

// Both languages share one version, so accepting the text in either language settles that version.
Json termsDocument(const char* version, const char* id, const char* en)
{
    return Json{{"version", version}, {"texts", Json{{"id", id}, {"en", en}}}};
}

// The current documents; the first time, the demo company's.
Json& current(HeadServices* services)
{
    // A reference into the live state, so the seeding below changes the document itself. It is not
    // saved here; the first save in "terms.accept" writes it along.
    Json& state = services->state(kTermsFeature);
    if (!state.contains("current")) {
        state["current"] = Json{
            {"company",
             termsDocument("2025-01",
                           "# Syarat layanan Tarvo\n\nPerusahaan memakai Tarvo Work untuk administrasi karyawan "
                           "dan kasirnya.\n\n> Teks ini hanya contoh untuk mencoba.",
                           "# Tarvo terms of service\n\nThe company uses Tarvo Work for its staff administration "
                           "and its tills.\n\n> This text is only an example for trying.")},
            {"person",
             termsDocument("2025-01",
                           "# Ketentuan penggunaan dan pemberitahuan privasi\n\nPerusahaan menyimpan absensi, cuti "
                           "dan klaim Anda.\n\nAnda boleh meminta salinan data Anda.",
                           "# Terms of use and privacy notice\n\nThe company keeps your attendance, leave and "
                           "claims.\n\nYou may ask for a copy of your data.")}};
        state["accepted"] = Json::object();
    }
    return state["current"];
}

// Whom an acceptance belongs to: the caller's person, else its device.
QString acceptorOf(const HeadRequest& request)
{
    return request.caller.person.isEmpty() ? request.caller.device : request.caller.person;
}

// Tells whether `who` has accepted the current version of `kind`. The call of current() must come
// before "accepted" is read: it creates that key, and reading through a const Json does not.
bool hasAccepted(HeadServices* services, const QString& who, const std::string& kind)
{
    const Json& state = services->state(kTermsFeature);
    const std::string version = current(services)[kind]["version"].get<std::string>();
    const Json& accepted = state["accepted"];
    const std::string key = who.toStdString();
    if (!accepted.contains(key) || !accepted[key].contains(kind))
        return false;
    // Older versions stay in the list. With ["2025-01"] accepted and "2025-02" current nothing
    // matches, so the person is asked again.
    for (const Json& v : accepted[key][kind])
        if (v.get<std::string>() == version)
            return true;
    return false;
}

} // namespace

void addTermsServices(HeadServices& services)
{
    // What the caller still has to accept: the company terms (owners, on the company's behalf)
    // and the person terms, each in its current version.
    services.on(QStringLiteral("terms.status"), [](const HeadRequest& request) {
        HeadServices* s = request.services;
        Json needs = Json::array();
        // Filed under "company" rather than the owner, so once one owner has accepted, the other
        // owners are not asked.
        if (request.caller.isOwner() && !hasAccepted(s, QStringLiteral("company"), "company"))
            needs.push_back("company");
        if (!hasAccepted(s, acceptorOf(request), "person"))
            needs.push_back("person");
        return Json{{"needs", needs}};
    });
    // The lambda's deduced return type drops the reference, so the answer is a copy of both
    // documents in both languages.
    services.on(QStringLiteral("terms.current"), [](const HeadRequest& request) { return current(request.services); });
    services.on(QStringLiteral("terms.accept"), [](const HeadRequest& request) {
        requireCommand(request);
        HeadServices* s = request.services;
        const QString kind = json::getString(request.arguments(), "document");
        const QString version = json::getString(request.arguments(), "version");
        const QString language = json::getString(request.arguments(), "language");
        // Checked before current(s)[key] below, which would otherwise add an empty entry for an
        // unknown kind to the current documents.
        if (kind != QLatin1String("company") && kind != QLatin1String("person"))
            refuse(QStringLiteral("invalid"), QStringLiteral("No such terms document: ") + kind);
        if (language != QLatin1String("id") && language != QLatin1String("en"))
            refuse(QStringLiteral("invalid"), QStringLiteral("No such language: ") + language);
        if (kind == QLatin1String("company") && !request.caller.isOwner())
            refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner accepts the company terms"));
        const std::string key = kind.toStdString();
        // Versions are compared for equality alone. A client that showed a text replaced in the
        // meantime is refused and has to fetch the new one.
        if (json::getString(current(s)[key], "version") != version)
            refuse(QStringLiteral("invalid"), QStringLiteral("Not the current version of the terms"));
        const QString who = kind == QLatin1String("company") ? QStringLiteral("company") : acceptorOf(request);
        if (hasAccepted(s, who, key))
            refuse(QStringLiteral("conflict"), QStringLiteral("These terms are accepted already"));
        // Indexing creates the entry on a first acceptance, and push_back turns the missing list
        // into an array, so a first time needs no case of its own. "at" and "language" are
        // overwritten and tell of the latest acceptance.
        Json& accepted = s->state(kTermsFeature)["accepted"][who.toStdString()];
        accepted[key].push_back(version);
        accepted["at"] = toIsoUtc(QDateTime::currentDateTimeUtc());
        accepted["language"] = language;
        // Saved before publishing, so a device that asks again on the notice finds the new state.
        s->save(kTermsFeature);
        s->publish({QStringLiteral("terms")});
        return Json();
    });
    // Who accepted the current person terms (owners and admins).
    services.on(QStringLiteral("terms.people"), [](const HeadRequest& request) {
        requireManager(request);
        HeadServices* s = request.services;
        const Json version = current(s)["person"]["version"];
        Json people = Json::array();
        for (const auto& [who, entry] : s->state(kTermsFeature)["accepted"].items()) {
            // The company's entry is no person. Others are listed with whichever versions they
            // accepted, and the current version goes along for comparison.
            if (who == "company" || !entry.contains("person"))
                continue;
            people.push_back(Json{{"person", who}, {"versions", entry["person"]}, {"at", entry.value("at", "")}});
        }
        return Json{{"version", version}, {"people", people}};
    });
}

} // namespace tarvo::testing
