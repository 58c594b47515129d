// A small back office for the person devices' embedded browser: "console.fetch" answers a few
// pages below /head the way a head's console would (a start page with a link, a form that posts
// notes, a redirect to an absolute address, a page the head does not have, a large page, one
// beyond what a device takes, and a call that pushes a change notice to the devices).
#include "core/base64.h"
#include "core/json.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

#include <QUrl>

namespace tarvo::testing {

namespace {

// This one name is the key under which the notes are stored and saved, and also the topic that is
// published when a call names none.
const QString kConsoleFeature = QStringLiteral("console");

// One answer on its way back to the device. The defaults describe a plain success, so the
// redirects and the publish answer set just what differs and leave the body empty.
struct Page {
    int status = 200;
    Json headers = Json::object();
    QByteArray body;
};

// Text that came from a request must pass through here before it joins markup, so that a note such
// as "1 < 2" is shown as typed and not read as a tag.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The title is escaped here, but the content goes in as it is, because it carries markup. Callers
// must therefore escape any outside text within it.
Page html(const QString& title, const QString& content, int status = 200)
{
    Page page;
    page.status = status;
    page.headers["content-type"] = "text/html; charset=utf-8";
    // Both values go into one arg call, which fills the places in a single pass. With two chained
    // calls, a "%2" typed into a title would be taken for the second place.
    page.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                               "<body style=\"font-family:sans-serif;margin:24px\"><h1>%1</h1>%2</body></html>")
                    .arg(escaped(title), content)
                    .toUtf8();
    return page;
}

// The form fields of an application/x-www-form-urlencoded body.
QList<std::pair<QString, QString>> formFields(const QByteArray& body)
{
    QList<std::pair<QString, QString>> fields;
    for (QByteArray pair : body.split('&')) {
        // Splitting an empty body gives one empty piece, and "a=1&&b=2" gives one in the middle.
        // Skipping them keeps nameless fields out of the list.
        if (pair.isEmpty())
            continue;
        // The plus signs must become spaces before percent decoding. "a+b%2Bc" turns into "a
        // b%2Bc" and then "a b+c"; in the other order the real plus would be lost too.
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        // Only the first equals sign divides the pair, so "note=a=b" gives the value "a=b". A
        // piece without one is a name with an empty value. Repeated names stay separate, in their
        // order.
        const QByteArray name = equals < 0 ? pair : pair.first(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.sliced(equals + 1);
        fields.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
    }
    return fields;
}

// The start page's script: the change stream's events in a list, a button that has the head push
// a change, and the back office's decision asks to the app (window.TarvoShell) with their answers.
const char* const kStartScript = R"JS(
const events = document.getElementById('events');
const source = new EventSource('/head/api/changes');
for (const name of ['changed', 'ping']) {
  source.addEventListener(name, (e) => {
    const item = document.createElement('li');
    item.textContent = name + ' ' + e.data;
    events.appendChild(item);
  });
}
document.getElementById('publish').addEventListener('click', () => {
  fetch('/head/api/publish', {method: 'POST', body: JSON.stringify({topics: ['console']})});
});
window.tarvoShellAnswers = [];
window.tarvoShellReply = (id, answer) => {
  window.tarvoShellAnswers.push({id, answer});
  document.getElementById('answer').textContent = id + ': ' + JSON.stringify(answer);
};
let asked = 0;
for (const action of ['approved', 'rejected']) {
  document.getElementById(action).addEventListener('click', () => {
    if (!window.TarvoShell) {
      document.getElementById('answer').textContent = 'Not inside Tarvo Work';
      return;
    }
    const request = document.getElementById('request').value;
    window.TarvoShell.postMessage(JSON.stringify({id: 'ask-' + (++asked), type: 'decide', request,
                                                  input: {action, comments: document.getElementById('comments').value}}));
  });
}
)JS";

Page startPage(const Json& state)
{
    QString notes;
    // The lookup uses find on a const state, so showing the page before the first note neither
    // fails nor creates the list.
    if (const auto list = state.find("notes"); list != state.end() && list->is_array()) {
        for (const Json& note : *list)
            notes += QStringLiteral("<li>") + escaped(json::asString(note)) + QStringLiteral("</li>");
    }
    // The element ids here are the ones the script looks up, so the two must change together.
    // Notes are already escaped in the loop above, while the script goes in raw, since escaping
    // would break its quotes and arrows.
    return html(QStringLiteral("Back office"),
                QStringLiteral("<p><a id=\"items\" href=\"/head/items\">Items</a> · <a id=\"redirect\" href=\"/head/redirect\">"
                               "Items by a redirect</a> · <a id=\"missing\" href=\"/head/missing\">A page the head lacks</a>"
                               " · <a id=\"large\" href=\"/head/large\">A large page</a> · <a id=\"too-large\" "
                               "href=\"/head/too-large\">A page too large for the device</a> · <a id=\"away\" "
                               "href=\"https://example.com/\">Another site</a></p>"
                               "<form id=\"note-form\" method=\"post\" action=\"/head/notes\"><label>Note <input id=\"note\" "
                               "name=\"note\"></label> <button id=\"add-note\">Add</button></form><ul id=\"notes\">%1</ul>"
                               "<h2>Changes</h2><button id=\"publish\">Send a change</button><ul id=\"events\"></ul>"
                               "<h2>Decision</h2><label>Request <input id=\"request\" value=\"request-1\"></label> "
                               "<label>Comments <input id=\"comments\"></label> <button id=\"approved\">Approve</button> "
                               "<button id=\"rejected\">Reject</button><p id=\"answer\"></p><script>%2</script>")
                    .arg(notes, QString::fromUtf8(kStartScript)));
}

Page itemsPage()
{
    return html(QStringLiteral("Items"),
                QStringLiteral("<ul id=\"item-list\"><li>Kopi susu</li><li>Teh manis</li><li>Roti bakar</li></ul>"
                               "<p><a id=\"home\" href=\"/head/\">Back office</a></p>"));
}

Page largePage(qsizetype size, const QString& title)
{
    // The size counts the dots alone, each one byte in UTF-8; the surrounding markup comes on top.
    // Base64 in the answer adds a third, so 9 MiB of filler travels as about 12 MiB.
    return html(title, QStringLiteral("<pre id=\"filler\">") + QString(size, QLatin1Char('.')) + QStringLiteral("</pre>"));
}

Page notFound(const QString& path)
{
    // The path is the caller's own text, hence the escaping. The page has a body like the others,
    // and only its status marks it as missing.
    return html(QStringLiteral("Not found"), QStringLiteral("<p>The back office has no page %1.</p>").arg(escaped(path)), 404);
}

// Chooses the page by comparing the whole path, case included. The method matters just for the two
// paths that change or send something, so a GET on them falls through to the not found page.
Page answerFetch(const HeadRequest& request)
{
    const Json& args = request.arguments();
    const QString method = json::getString(args, "method");
    const QString path = json::getString(args, "path");
    // The body is decoded before a path is chosen, and an absent one counts as empty. An error
    // from decoding is not caught in this function, so it ends the call without a page.
    const QByteArray body = base64::decode(json::optString(args, "body").value_or(QString()));
    HeadServices& services = *request.services;
    // This is a reference to the kept state, so a note added below changes it directly and the
    // later save stores it.
    Json& state = services.state(kConsoleFeature);

    if (path == QLatin1String("/head") || path == QLatin1String("/head/"))
        return startPage(state);
    if (path == QLatin1String("/head/items"))
        return itemsPage();
    if (path == QLatin1String("/head/redirect")) {
        // An absolute address on the head's own host: the device makes it local.
        Page page;
        page.status = 302;
        page.headers["location"] = "http://head.invalid:7474/head/items?from=redirect";
        return page;
    }
    if (path == QLatin1String("/head/large"))
        return largePage(2 * 1024 * 1024, QStringLiteral("A large page"));
    if (path == QLatin1String("/head/too-large"))
        return largePage(9 * 1024 * 1024, QStringLiteral("Too large"));
    if (path == QLatin1String("/head/notes") && method == QLatin1String("POST")) {
        for (const auto& [name, value] : formFields(body)) {
            // Blank notes are dropped without an error, and the browser is still redirected. A
            // body with several note fields adds each one that has text.
            if (name == QLatin1String("note") && !value.trimmed().isEmpty()) {
                // The list is made on first use, and anything stored there that is not an array is
                // replaced, because push_back on another kind of value would throw.
                if (!state.contains("notes") || !state["notes"].is_array())
                    state["notes"] = Json::array();
                state["notes"].push_back(value.trimmed());
            }
        }
        services.save(kConsoleFeature);
        // After a post, the browser is sent to a page it can reload safely.
        Page page;
        // Status 303 tells the browser to follow with a GET, so the form's POST is not repeated at
        // the new address.
        page.status = 303;
        page.headers["location"] = "/head/";
        return page;
    }
    if (path == QLatin1String("/head/api/publish") && method == QLatin1String("POST")) {
        // The default stands unless the body holds a list. {"topics": ["a", "b"]} publishes a and
        // b, and an empty list publishes with no topics.
        QStringList topics{kConsoleFeature};
        try {
            // Parsing comes before the default is cleared, so a body that fails to parse leaves
            // the console's own topic in place.
            const Json asked = json::parse(body);
            if (const Json* list = json::optArray(asked, "topics")) {
                topics.clear();
                for (const Json& topic : *list)
                    topics.append(json::asString(topic));
            }
        } catch (const Error&) {
            // No topics named: the console's own.
        }
        services.publish(topics);
        Page page;
        page.status = 204;
        return page;
    }
    return notFound(path);
}

} // namespace

void addConsoleServices(HeadServices& services)
{
    // The page's status travels inside the answer, so a 404 page is still a call that succeeded.
    // Only an exception makes the call itself fail.
    services.on(QStringLiteral("console.fetch"), [](const HeadRequest& request) {
        const Page page = answerFetch(request);
        Json answer{{"status", page.status}, {"headers", page.headers}};
        // A page without a body leaves the key out instead of sending an empty string. Base64
        // carries the bytes unchanged through JSON, whose strings hold text.
        if (!page.body.isEmpty())
            answer["body"] = base64::encode(page.body);
        return answer;
    });
}

} // namespace tarvo::testing
