/*
 * Checks the back office pages by sending `console.fetch` calls to the head's services in-process,
 * each wrapping one HTTP request. Bodies travel as base64 inside the JSON, so `fetch` encodes them
 * and `bodyOf` decodes what comes back. The test runs two heads one after the other over the same
 * folder to show that a note outlives the first.
 */
#include "core/base64.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tarvo;
using namespace tarvo::testing;

// The body field is left out when there is nothing to send. No role or signature is set on the
// request.
Json fetch(HeadServices& services, const QString& method, const QString& path, const QByteArray& body = {})
{
    HeadRequest request;
    request.call.method = QStringLiteral("console.fetch");
    request.call.arguments = Json{{"method", method}, {"path", path}, {"headers", Json::object()}};
    if (!body.isEmpty())
        request.call.arguments["body"] = base64::encode(body);
    return runTask(services.answer(std::move(request)));
}

// An answer without a body field, such as a bare redirect, reads as empty bytes.
QByteArray bodyOf(const Json& answer)
{
    return answer.contains("body") ? base64::decode(json::asString(answer["body"])) : QByteArray();
}

} // namespace

TEST(ConsoleServices, ServesTheBackOfficePagesAndKeepsItsNotes)
{
    // Declared outside the block so that the folder outlives the first head; leaving the block
    // destroys that head before the second one opens the same data.
    QTemporaryDir dir;
    {
        HeadServices services(dir.path(), nullptr, nullptr, nullptr);
        addConsoleServices(services);

        const Json start = fetch(services, QStringLiteral("GET"), QStringLiteral("/head/"));
        EXPECT_EQ(start["status"], 200);
        EXPECT_EQ(start["headers"]["content-type"], "text/html; charset=utf-8");
        EXPECT_TRUE(bodyOf(start).contains("href=\"/head/items\""));

        // The form text decodes to "Stock count <friday>": plus signs become spaces, and %3C and
        // %3E the angle brackets. The 303 sends the browser back to the page with a GET.
        const Json posted = fetch(services, QStringLiteral("POST"), QStringLiteral("/head/notes"),
                                  "note=Stock+count+%3Cfriday%3E&other=x");
        EXPECT_EQ(posted["status"], 303);
        EXPECT_EQ(posted["headers"]["location"], "/head/");

        // The redirect is handed back as an answer, not followed, and its absolute address stays
        // unchanged.
        const Json redirect = fetch(services, QStringLiteral("GET"), QStringLiteral("/head/redirect"));
        EXPECT_EQ(redirect["status"], 302);
        EXPECT_EQ(redirect["headers"]["location"], "http://head.invalid:7474/head/items?from=redirect");

        EXPECT_EQ(fetch(services, QStringLiteral("GET"), QStringLiteral("/head/nothing"))["status"], 404);
        // The two bodies must exceed 2 MiB and 8 MiB once decoded; the base64 text in the answer
        // is about a third longer.
        EXPECT_EQ(bodyOf(fetch(services, QStringLiteral("GET"), QStringLiteral("/head/large"))).size() > 2 * 1024 * 1024, true);
        EXPECT_GT(bodyOf(fetch(services, QStringLiteral("GET"), QStringLiteral("/head/too-large"))).size(), 8 * 1024 * 1024);
        // No device is connected: the change goes nowhere.
        EXPECT_EQ(fetch(services, QStringLiteral("POST"), QStringLiteral("/head/api/publish"), R"({"topics":["x"]})")["status"], 204);
    }
    // The note is kept in the head's data folder, and shown escaped.
    HeadServices restarted(dir.path(), nullptr, nullptr, nullptr);
    addConsoleServices(restarted);
    EXPECT_TRUE(bodyOf(fetch(restarted, QStringLiteral("GET"), QStringLiteral("/head"))).contains("<li>Stock count &lt;friday&gt;</li>"));
}
