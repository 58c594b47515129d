/*
 * Turns a caught exception into the sentence a page shows. The enrolment and join functions
 * rethrow it to choose a text by type, trying their own cases first and passing what is left to a
 * shared table that ends with the failure's own text. Failures of calls to the head are sorted by
 * the kind describeLinkFailure gives them instead.
 */
#include "person/person_failures.h"

#include "core/error.h"
#include "head_link/shell_link.h"
#include "person/person_strings.h"
#include "sync/enrolment/enrolment.h"
#include "sync/enrolment/join_code.h"
#include "sync/enrolment/short_code_join.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/relay.h"

namespace tarvo::person {

QString failureText(std::exception_ptr failure)
{
    return errorText(std::move(failure));
}

namespace {

// The rows both tables end with.
QString commonFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError&) {
        return tPerson(QStringLiteral("welcome.notACode"));
    } catch (const sync::EnrolmentRejected&) {
        return tPerson(QStringLiteral("welcome.refused"));
    } catch (const sync::SocketError&) {
        return tPerson(QStringLiteral("welcome.unreachable"));
    } catch (...) {
        return failureText(std::current_exception());
    }
}

} // namespace

bool isTillCode(const QString& text)
{
    try {
        return sync::EnrolmentQr::parse(text.trimmed()).role() == sync::DeviceRole::Staff;
    } catch (const std::exception&) {
        return false;
    }
}

QString enrolFailureText(std::exception_ptr failure, const QString& text)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError&) {
        // A format error on any other text leaves this handler without a return, and the shared
        // table below then answers welcome.notACode.
        if (isTillCode(text))
            return tPerson(QStringLiteral("welcome.tillCode"));
    } catch (...) {
    }
    return commonFailureText(failure);
}

QString joinFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const sync::JoinCodeFormatException& e) {
        if (e.character())
            return tPerson(QStringLiteral("welcome.shortCharacter"), {e.character()->toUpper()});
        return tPerson(QStringLiteral("welcome.shortLength"));
    } catch (const sync::JoinRefused& e) {
        // The refusal is recognised by its exact message, case included; every other wording
        // counts as a code that is gone.
        if (e.message() == QLatin1String("Wrong code"))
            return tPerson(QStringLiteral("welcome.wrongCode"));
        return tPerson(QStringLiteral("welcome.codeGone"));
    } catch (const sync::RelayUnavailable& e) {
        // The order decides: a relay failure that is both retryable and reached reads as busy, not
        // as a code that is gone.
        if (e.retryable())
            return tPerson(QStringLiteral("welcome.relayBusy"));
        if (e.reached())
            return tPerson(QStringLiteral("welcome.codeGone"));
        return tPerson(QStringLiteral("welcome.relayUnreachable"));
    } catch (...) {
    }
    return commonFailureText(failure);
}

QString linkFailureText(std::exception_ptr failure)
{
    const head_link::LinkFailure described = head_link::describeLinkFailure(failure);
    switch (described.kind) {
    case head_link::LinkFailure::Kind::Refused:
        return described.message;
    case head_link::LinkFailure::Kind::Interrupted:
        return tPerson(QStringLiteral("failure.interrupted"));
    case head_link::LinkFailure::Kind::Unreachable:
        return tPerson(QStringLiteral("failure.unreachable"));
    case head_link::LinkFailure::Kind::Other:
        break;
    }
    // Only the kind Other gets here. An empty message falls back to the exception's type and
    // message, so the page has something to show.
    return described.message.isEmpty() ? failureText(failure) : described.message;
}

} // namespace tarvo::person
