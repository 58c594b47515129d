/*
 * Holds the two term texts a till shows and decides, from the till's own store alone, whether a
 * person still has to accept them. A check looks first at the versions listed for the person in
 * the branch, then at acceptances recorded on tills; recording goes through the replica and then
 * runs the optional callback. The texts, the checks and the recording share kTillTermsVersion, so
 * changing it makes a person due again until a row names the new value.
 */
#include "pos_till/till_terms.h"

#include "core/random.h"
#include "pos_till/till_log.h"
#include "terms/acceptance.h"

namespace tarvo::till {

namespace {

// Puts a line feed between the pieces and none after the last, so an empty piece becomes a blank
// line: {"a", "", "b"} gives "a", a blank line, then "b".
QString lines(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* line : list)
        result.append(QString::fromUtf8(line));
    return result.join(QLatin1Char('\n'));
}

} // namespace

const terms::TermsDocument& tillPersonTerms()
{
    // Built on the first call and kept until the program ends, so a caller may hold on to the
    // returned reference.
    static const terms::TermsDocument document(
        terms::TermsKind::person, kTillTermsVersion,
        {{terms::TermsLanguage::id,
          lines({"# Ketentuan Penggunaan dan Pemberitahuan Privasi", "",
                 "> **Draf, bukan ketentuan yang berlaku.** Bagian hukum menulis ketentuan",
                 "> ini (workspace#104). Draf ini hanya untuk pengembangan dan tidak dirilis.", "",
                 "Ketentuan ini menjelaskan cara memakai aplikasi perusahaan Anda, dan data",
                 "tentang Anda yang disimpan perusahaan: apa saja, di mana, berapa lama, dan",
                 "hak Anda menurut UU PDP."})},
         {terms::TermsLanguage::en,
          lines({"# Acceptable Use and Privacy Notice", "",
                 "> **A draft, not the terms in force.** Legal writes this text",
                 "> (workspace#104). This draft is for development only and isn't released.", "",
                 "This explains how to use your company's apps, and what your company keeps",
                 "about you: what, where, for how long, and your rights under UU PDP. The",
                 "Indonesian text is the one that binds; this is a copy."})}});
    return document;
}

const terms::TermsDocument& tillCompanyTerms()
{
    // Carries the same version constant as the person terms, so raising it renames both documents
    // at once.
    static const terms::TermsDocument document(
        terms::TermsKind::company, kTillTermsVersion,
        {{terms::TermsLanguage::id,
          lines({"# Syarat Layanan Tarvo", "",
                 "> **Draf, bukan syarat yang berlaku.** Bagian hukum menulis syarat layanan",
                 "> ini (workspace#104). Draf ini hanya untuk pengembangan dan tidak dirilis.", "",
                 "Syarat ini berlaku antara Tarvo dan perusahaan yang memakai aplikasinya.",
                 "Pemilik menyetujuinya atas nama perusahaan sebelum kepala toko disiapkan."})},
         {terms::TermsLanguage::en,
          lines({"# Tarvo Terms of Service", "", "> **A draft, not the terms in force.** Legal writes these terms",
                 "> (workspace#104). This draft is for development only and isn't released.", "",
                 "These terms are between Tarvo and the company that uses its apps. The owner",
                 "accepts them for the company before the head is set up. The Indonesian text",
                 "is the one that binds; this is a copy."})}});
    return document;
}

// The clock is kept as a plain pointer and read at each acceptance, so it must not be null and
// must outlive this object.
TillTerms::TillTerms(std::shared_ptr<TillStore> store, AfterAcceptance afterAcceptance, const Clock* clock)
    : m_store(std::move(store)), m_afterAcceptance(std::move(afterAcceptance)), m_clock(clock)
{
}

bool TillTerms::needs(const QString& personId)
{
    sync::StatementCache& statements = m_store->statements();
    {
        // The row is looked up by an id made from the branch and the person. An inactive row
        // counts as no row, and the block ends these rows before the second query begins.
        sync::KeptRows people(
            statements.kept(QStringLiteral("SELECT versions FROM terms_people WHERE id = ? AND is_active = 1")),
            {terms::termsPeopleRow(m_store->branchId(), personId)});
        // The person passes when this version is among those listed. A listing without it settles
        // nothing yet: a till may hold an acceptance that the listing does not show.
        if (people.next() && terms::decodeVersions(people.optText(0)).contains(kTillTermsVersion))
            return false;
    }
    // The query names no device, so an acceptance made on another till counts as soon as its row
    // is in this store. One row is enough, however many there are.
    sync::KeptRows accepted(
        statements.kept(QStringLiteral("SELECT 1 FROM terms_till_accepted WHERE person_id = ? AND version = ? LIMIT 1")),
        {personId, kTillTermsVersion});
    return !accepted.next();
}

QCoro::Task<void> TillTerms::accept(QString personId, terms::TermsLanguage language)
{
    auto [scope, write] = terms::tillAcceptanceWrite(m_clock->now(), m_store->branchId(), m_store->deviceId(), language,
                                                     personId, uuidV7(), kTillTermsVersion);
    // The store stays alive for the write, whatever happens to this object meanwhile.
    const std::shared_ptr<TillStore> store = m_store;
    auto writing = store->replica().write(scope, {write});
    // A failed write throws here, so neither the log line nor the callback follows an acceptance
    // that was not stored.
    co_await std::move(writing);
    qCInfo(lcTill) << "A person accepted the terms on this till";
    if (m_afterAcceptance)
        m_afterAcceptance();
}

std::optional<QString> TillTerms::personOfCashier(const QString& cashierId)
{
    sync::KeptRows row(m_store->statements().kept(QStringLiteral("SELECT person_id FROM pos_cashiers WHERE id = ?")),
                       {cashierId});
    if (!row.next())
        return std::nullopt;
    // A cashier whose person_id is null gives the same empty result as an unknown cashier.
    return row.optText(0);
}

} // namespace tarvo::till
