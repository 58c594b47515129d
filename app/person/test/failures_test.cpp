/*
 * Pins the exact words shown when connecting to the head, joining by code or calling over a link
 * fails. Each table row pairs an exception, held as an exception_ptr, with the text expected for
 * it, and a loop hands the pointer to the function under test. The rows for mistyped short codes
 * take their exception from the real parser, so its faults and their wording are checked together.
 * Each table test sets the language first, because the expected texts belong to one language.
 */
#include "core/texts.h"
#include "head_link/head_vault.h"
#include "person/person_failures.h"
#include "person/person_strings.h"
#include "sync/enrolment/enrolment.h"
#include "sync/enrolment/join_code.h"
#include "sync/enrolment/short_code_join.h"
#include "sync/transport/call_client.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/relay.h"

#include "testing/person/person_fixture.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using tarvo::person::test::LanguageGuard;

namespace {

// Returns what the parser threw with its type intact, so a table row can hold it. A text that
// parses gives a null pointer, so pass only texts the parser rejects.
std::exception_ptr shortCodeFault(const QString& text)
{
    try {
        sync::JoinCode::parse(text);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Built through EnrolmentQr and not written out, so the sample follows the format when that
// changes. The role is what makes it a till code; the other arguments are filler.
QString tillCode()
{
    return sync::EnrolmentQr(QStringLiteral("acme"), QByteArray(65, '\x04'), QString(64, QLatin1Char('a')),
                             {QStringLiteral("127.0.0.1:9")}, QByteArray(32, '\x01'), sync::DeviceRole::Staff)
        .toString();
}

} // namespace

// On failure the problems are printed one per line, so a single run names them together.
TEST(PersonStrings, EveryTextInBothLanguages)
{
    EXPECT_TRUE(PersonStrings::instance().problems().isEmpty())
        << PersonStrings::instance().problems().join(QLatin1Char('\n')).toStdString();
}

// enrolFailureText also takes the entered text. The two FormatError rows differ in message and
// text: a till code is named as such, while "hello" gets the general wording. VaultError keeps its
// type name and message.
TEST(PersonFailures, ConnectFailuresAsATable)
{
    LanguageGuard english(Language::English);
    struct Case {
        std::exception_ptr failure;
        QString text;
        const char* shown;
    };
    const Case cases[] = {
        {std::make_exception_ptr(FormatError(QStringLiteral("A code for a staff"))), tillCode(),
         "That code is for a till, not for your own device."},
        {std::make_exception_ptr(FormatError(QStringLiteral("Not an enrolment code"))), QStringLiteral("hello"),
         "That isn't an enrolment code from the head."},
        {std::make_exception_ptr(sync::EnrolmentRejected(QStringLiteral("used"))), QString(),
         "The head refused. A code works once, for 10 minutes; ask for a new one."},
        {std::make_exception_ptr(sync::SocketError(QStringLiteral("Connection refused"))), QString(),
         "Can't reach the head. Make sure this PC is on the same network as the head."},
        {std::make_exception_ptr(head_link::VaultError(QStringLiteral("No secret service"))), QString(),
         "VaultError: No secret service"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enrolFailureText(c.failure, c.text), QString::fromUtf8(c.shown));
    // Blanks and a newline around a pasted code don't hide what it is, and a short code is not
    // taken for a till code.
    EXPECT_TRUE(isTillCode(QStringLiteral("\n ") + tillCode() + QStringLiteral(" ")));
    EXPECT_FALSE(isTillCode(QStringLiteral("K7QM-2XPD")));
}

// The same type can need different words: JoinRefused is told apart by its message, and the
// RelayUnavailable rows cover the flag pairs true/true, true/false and false/false.
TEST(PersonFailures, JoinFailuresAsATable)
{
    LanguageGuard english(Language::English);
    struct Case {
        std::exception_ptr failure;
        const char* shown;
    };
    // Shared by a locked refusal and a relay answer, since the user's next step is the same.
    const char* gone = "This code no longer works: it expired, locked after 3 wrong tries, or was used. Ask for a new one.";
    // Without its hyphen "k7qm-2xpo" has 8 characters, so only the letter is at fault, and it is
    // shown as a capital. "K7QM2XP" has 7, and an empty text gets the same length message.
    const Case cases[] = {
        {shortCodeFault(QStringLiteral("k7qm-2xpo")), "A short code has no \u201cO\u201d. Codes use no 0, 1, I or O."},
        {shortCodeFault(QStringLiteral("K7QM2XP")), "A short code has 8 characters."},
        {shortCodeFault(QString()), "A short code has 8 characters."},
        {std::make_exception_ptr(sync::JoinRefused(QStringLiteral("Wrong code"))),
         "Wrong code. Check its characters again, or ask for a new one."},
        {std::make_exception_ptr(sync::JoinRefused(QStringLiteral("Locked"))), gone},
        {std::make_exception_ptr(sync::RelayUnavailable(QStringLiteral("503"), true, true)),
         "The relay is busy. Try again in a minute."},
        {std::make_exception_ptr(sync::RelayUnavailable(QStringLiteral("no head"), true, false)), gone},
        {std::make_exception_ptr(sync::RelayUnavailable(QStringLiteral("dns"), false, false)),
         "Can\u2019t reach the relay. Check this PC\u2019s internet connection, then try again."},
        {std::make_exception_ptr(FormatError(QStringLiteral("A code for a admin"))),
         "That isn't an enrolment code from the head."},
        {std::make_exception_ptr(sync::EnrolmentRejected(QStringLiteral("used"))),
         "The head refused. A code works once, for 10 minutes; ask for a new one."},
        {std::make_exception_ptr(sync::SocketError(QStringLiteral("No head found"))),
         "Can't reach the head. Make sure this PC is on the same network as the head."},
        {std::make_exception_ptr(StateError(QStringLiteral("This app has no relay for codes"))),
         "StateError: This app has no relay for codes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joinFailureText(c.failure), QString::fromUtf8(c.shown));
}

// A message carried by CallFailed is shown as it is, even in Indonesian; with "closed" and no
// message the app's own text steps in. StateError gives the bare "Odd" here, without the type name
// that joinFailureText puts in front.
TEST(PersonFailures, LinkFailuresGetWordsOfTheirKind)
{
    // Must come before the table, whose tPerson calls run while it is being built.
    LanguageGuard indonesian(Language::Indonesian);
    struct Case {
        std::exception_ptr failure;
        QString shown;
    };
    const Case cases[] = {
        {std::make_exception_ptr(sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("Owners only"))),
         QStringLiteral("Owners only")},
        {std::make_exception_ptr(sync::CallFailed(QStringLiteral("closed"), QString())),
         tPerson(QStringLiteral("failure.interrupted"))},
        {std::make_exception_ptr(sync::SocketError(QStringLiteral("No head found"))),
         tPerson(QStringLiteral("failure.unreachable"))},
        {std::make_exception_ptr(StateError(QStringLiteral("Odd"))), QStringLiteral("Odd")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkFailureText(c.failure), c.shown);
    // The table compares tPerson with itself, so one literal text proves that Indonesian was
    // really in use.
    EXPECT_EQ(tPerson(QStringLiteral("failure.unreachable")), QStringLiteral("Kepala toko tidak terjangkau. Coba lagi sebentar lagi."));
}
