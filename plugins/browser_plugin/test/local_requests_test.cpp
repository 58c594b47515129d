// The rule of what a view's documents may fetch from this machine: only the origin of the
// document the view shows.
#include "plugins/browser_plugin/local_requests.h"

#include <gtest/gtest.h>

using namespace webview2;

TEST(LocalRequests, NamesOfThisMachine)
{
    const struct {
        const char* host;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},    {"127.0.0.2", true},       {"127.255.255.254", true}, {"::1", true},
        {"[::1]", true},        {"::ffff:127.0.0.1", true}, {"::ffff:7f00:1", true},   {"0.0.0.0", true},
        {"::", true},           {"localhost", true},       {"LocalHost", true},       {"localhost.", true},
        {"app.localhost", true}, {"127.0.0.1.", true},
        {"128.0.0.1", false},   {"126.255.255.255", false}, {"10.0.0.1", false},      {"192.168.1.5", false},
        {"::2", false},         {"example.com", false},     {"localhost.example", false}, {"notlocalhost", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isThisMachine(QString::fromLatin1(c.host)), c.local) << c.host;
}

TEST(LocalRequests, ADocumentFetchesFromThisMachineOnlyAtItsOwnOrigin)
{
    const QUrl proxyPage(QStringLiteral("http://127.0.0.1:41000/head/items?x=1"));
    const struct {
        const char* request;
        const char* document;
        bool allowed;
    } cases[] = {
        // The document's own origin, whatever the path.
        {"http://127.0.0.1:41000/head/api/changes", "http://127.0.0.1:41000/head/items?x=1", true},
        {"http://127.0.0.1:41000/elsewhere.png", "http://127.0.0.1:41000/head/", true},
        // Another local port, another loopback form, another scheme on the same port.
        {"http://127.0.0.1:41001/picture.png", "http://127.0.0.1:41000/head/", false},
        {"http://127.0.0.1/picture.png", "http://127.0.0.1:41000/head/", false},
        {"http://localhost:41000/picture.png", "http://127.0.0.1:41000/head/", false},
        {"http://[::1]:41000/picture.png", "http://127.0.0.1:41000/head/", false},
        {"http://127.0.0.2:41000/picture.png", "http://127.0.0.1:41000/head/", false},
        {"http://0.0.0.0:41000/picture.png", "http://127.0.0.1:41000/head/", false},
        {"ws://127.0.0.1:41000/socket", "http://127.0.0.1:41000/head/", false},
        {"https://127.0.0.1:41000/picture.png", "http://127.0.0.1:41000/head/", false},
        // The default port is the port.
        {"http://127.0.0.1/x", "http://127.0.0.1:80/head/", true},
        {"http://127.0.0.1:80/x", "http://127.0.0.1/head/", true},
        // No document, or one that is not on this machine: nothing local at all.
        {"http://127.0.0.1:41000/head/", "", false},
        {"http://127.0.0.1:41000/head/", "about:blank", false},
        {"http://127.0.0.1:41000/head/", "https://example.com/", false},
        // Requests elsewhere are not this rule's business.
        {"https://example.com/picture.png", "http://127.0.0.1:41000/head/", true},
        {"http://10.0.0.1:41000/picture.png", "http://127.0.0.1:41000/head/", true},
        {"data:image/png;base64,AAAA", "http://127.0.0.1:41000/head/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " from " + c.document);
        EXPECT_EQ(mayFetch(QUrl(QString::fromLatin1(c.request)), QUrl(QString::fromLatin1(c.document))), c.allowed);
    }
    EXPECT_TRUE(mayFetch(QUrl(QStringLiteral("http://127.0.0.1:41000/head/")), proxyPage));
}
