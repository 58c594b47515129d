/*
 * Turns the exception that stopped a start into a kind and a detail text, and a kind into a
 * sentence from the string table. The exception is rethrown inside a try block so that its type
 * picks the handler. The kind then selects the text key, in the current language unless the caller
 * passes one.
 */
#include "tarvo_app/start_failure.h"

#include "core/error.h"
#include "head_link/head_vault.h"
#include "pos_till/till_migrations.h"
#include "sync/store/sqlite.h"
#include "tarvo_app/tarvo_app_strings.h"

namespace tarvo::app {

namespace {
// SQLite's primary result code for a file that does not read as a database: with the cipher,
// a key that does not open the file.
constexpr int kSqliteNotADatabase = 26;
} // namespace

StartFailure startFailureOf(std::exception_ptr failure)
{
    // Handlers are tried from top to bottom, so the specific types must stay above Error and
    // std::exception: a handler for a base type takes its derived types too. The pointer must hold
    // an exception, as rethrow_exception requires.
    try {
        std::rethrow_exception(failure);
    } catch (const head_link::VaultError& error) {
        return {StartFailure::Kind::secretService, error.toString()};
    } catch (const till::NewerDatabaseRefused& error) {
        return {StartFailure::Kind::newerDatabase, error.toString()};
    } catch (const sync::SqliteError& error) {
        // Extended SQLite codes keep the primary code in their low byte, so 26 and 282 (26 + 256)
        // both count as a file that is not a database.
        if ((error.code() & 0xff) == kSqliteNotADatabase)
            return {StartFailure::Kind::databaseKey, error.toString()};
        return {StartFailure::Kind::other, error.toString()};
    } catch (const FormatError&) {
        // A parser's message may quote the stored text, which holds the device's secrets.
        return {StartFailure::Kind::enrolment, QString()};
    } catch (const Error& error) {
        return {StartFailure::Kind::other, error.toString()};
    } catch (const std::exception& error) {
        return {StartFailure::Kind::other, QString::fromLocal8Bit(error.what())};
    } catch (...) {
        return {StartFailure::Kind::other, QString()};
    }
}

QString startFailureReason(StartFailure::Kind kind)
{
    return startFailureReason(kind, currentLanguage());
}

QString startFailureReason(StartFailure::Kind kind, Language language)
{
    const TarvoAppStrings& strings = TarvoAppStrings::instance();
    switch (kind) {
    case StartFailure::Kind::databaseKey:
        return strings.text(language, QStringLiteral("failed.databaseKey"));
    case StartFailure::Kind::enrolment:
        return strings.text(language, QStringLiteral("failed.enrolment"));
    case StartFailure::Kind::secretService:
        return strings.text(language, QStringLiteral("failed.secretService"));
    case StartFailure::Kind::tillNotBuilt:
        return strings.text(language, QStringLiteral("failed.tillNotBuilt"));
    case StartFailure::Kind::newerDatabase:
        return strings.text(language, QStringLiteral("failed.newerDatabase"));
    // Leaves the switch for the general sentence below, which a value outside the enum would get
    // as well.
    case StartFailure::Kind::other:
        break;
    }
    return strings.text(language, QStringLiteral("failed.other"));
}

} // namespace tarvo::app
