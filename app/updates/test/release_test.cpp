/*
 * Exercises release opening, artifact choice, file names and signing bytes, and the text a
 * DeviceVersion encodes to. The release tests start from one valid body, change a detail and sign
 * the result with a key made for the run, so a refusal comes from the changed detail and not from
 * the signature. Cases about the signature itself alter the envelope after signing. Refusals are
 * compared as text, which also fixes the prefix that tells a malformed release from an untrusted
 * one.
 */
#include "updates/device_version.h"
#include "updates/release.h"

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/protocol_labels.h"
#include "sync/crypto/signing.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvo::updates {
namespace {

// Generated anew on each run, so signatures differ between runs and no test may compare their
// bytes.
const sync::P256SoftwareKey releaseKey = sync::P256SoftwareKey::generate(QStringLiteral("release"));

// The digest is in upper case on purpose: the reader has to lower it, and a test below looks for
// that.
Json artifactJson(const char* platform, const char* arch, const char* url, const char* kind = "inno-setup")
{
    return Json{{"platform", platform}, {"arch", arch}, {"kind", kind}, {"url", url},
                {"sha256", "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"}, {"size", 1234}};
}

// Passes the reader's checks as it stands. It leaves out the optional terms and notes, and the
// null `upgradeFrom` counts as absent. Each call builds a fresh copy, so a test can change its own
// freely.
Json goodBody()
{
    Json artifacts = Json::array();
    artifacts.push_back(artifactJson("windows", "x64", "https://dl.example.com/1.4.0/tarvo-setup.exe"));
    artifacts.push_back(artifactJson("linux", "x64", "https://dl.example.com/1.4.0/tarvo-linux.tar.gz", "tar"));
    return Json{{"v", 1},
                {"id", "2025.06-r1"},
                {"published", 1735689600000},
                {"apps", {{"tarvo", {{"version", "1.4.0"}, {"artifacts", artifacts}}}}},
                {"compat", {{"protocol", 1}, {"data", {{"till", "3"}}}, {"oldest", {{"tarvo", "1.0.0"}}}, {"upgradeFrom", nullptr}}}};
}

// Signs whatever body it is given, even a malformed one, so that the body gets past the signature
// check and reaches the code that reads it.
Json envelopeOf(const Json& body, const QString& kid = QStringLiteral("k1"))
{
    const QByteArray sig = releaseKey.signNow(releaseSigningBytes(body));
    return Json{{"kid", kid}, {"release", body}, {"sig", base64::encodeUrl(sig)}};
}

// Has to stand below releaseKey: globals of one source file are initialised in the order of their
// definitions, and this one uses the key.
const ReleaseKeys keys{{QStringLiteral("k1"), releaseKey.publicKey()}};

// Returns the refusal as text. An envelope that opens gives a marker that matches no expected
// message, and an exception of another type escapes and fails the test.
QString rejection(const Json& envelope)
{
    try {
        openRelease(envelope, keys);
    } catch (const UpdateRejected& e) {
        return e.toString();
    }
    return QStringLiteral("(opened)");
}

TEST(Release, AGoodEnvelopeOpens)
{
    const Release release = openRelease(envelopeOf(goodBody()), keys);
    EXPECT_EQ(release.id, QStringLiteral("2025.06-r1"));
    ASSERT_EQ(release.versionOf(), QStringLiteral("1.4.0"));
    const AppRelease app = release.apps.value(QStringLiteral("tarvo"));
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(app.artifacts.size(), 2);
    const Artifact& windows = app.artifacts[0];
    EXPECT_EQ(windows.url, QUrl(QStringLiteral("https://dl.example.com/1.4.0/tarvo-setup.exe")));
    EXPECT_EQ(windows.sha256, QStringLiteral("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"));
    EXPECT_EQ(windows.size, 1234);
    // Writing and reading back has to give an equal artifact, the encoded url and the lowered
    // digest included.
    EXPECT_EQ(Artifact::fromJson(windows.toJson()), windows);
    // An absent signature is left out of the JSON, not written as null.
    EXPECT_FALSE(windows.toJson().contains("edSignature"));
}

TEST(Release, TheSignatureCoversTheCanonicalFormOnly)
{
    // Only the signature is taken from this envelope; the text below spells the body out again
    // with its keys in another order.
    const Json envelope = envelopeOf(goodBody());
    // The same body written in another key order and with blanks.
    const QByteArray text = R"({"sig": )" + json::dump(envelope["sig"]) + R"(, "kid": "k1", "release": {
        "compat": {"upgradeFrom": null, "oldest": {"tarvo": "1.0.0"}, "data": {"till": "3"}, "protocol": 1},
        "apps": )" + json::dump(goodBody()["apps"]) + R"(,
        "published": 1735689600000, "id": "2025.06-r1", "v": 1 }})";
    // Opens because the signed bytes come from the parsed body and not from the received text.
    EXPECT_EQ(openRelease(json::parse(text), keys).id, QStringLiteral("2025.06-r1"));
}

// An app's name is read exactly as its UTF-8 says: one with a leading U+FEFF is another app.
TEST(Release, AppNamesKeepALeadingFeff)
{
    Json body = goodBody();
    const Json app = body["apps"]["tarvo"];
    // The app entry itself is unchanged and still valid, so the release opens and the name is all
    // that differs.
    body["apps"] = Json{{"\xEF\xBB\xBFtarvo", app}};
    const Release release = openRelease(envelopeOf(body), keys);
    EXPECT_EQ(release.apps.keys(), QStringList{QString(QChar(0xFEFF)) + QStringLiteral("tarvo")});
    // The lookup is for the exact name "tarvo", so the release counts as not carrying this app.
    EXPECT_FALSE(release.versionOf());
}

TEST(Release, RefusedEnvelopes)
{
    // The envelope is a function, so each case builds and signs its own when its turn comes.
    struct Case {
        const char* name;
        std::function<Json()> envelope;
        QString expected; // the whole text, or its beginning when it ends in ": "
    };
    // Applies the change before signing. The inner lambda copies `change`, since a reference to
    // the parameter would dangle once signedWith returns.
    const auto signedWith = [](const std::function<void(Json&)>& change) {
        return [change] {
            Json body = goodBody();
            change(body);
            return envelopeOf(body);
        };
    };
    // The return type is spelled out as a reference; a deduced one would return a copy, and the
    // edits would not reach the body.
    const auto firstArtifact = [](Json& body) -> Json& { return body["apps"]["tarvo"]["artifacts"][0]; };
    // The cases follow the order in which a release is opened: key, signature, format version,
    // then the body's fields and names. The first has a malformed body and signature as well, and
    // has to be refused for its key alone.
    const std::vector<Case> cases = {
        {"unknown key, even with a malformed rest",
         [] { return Json{{"kid", "k9"}, {"release", 7}, {"sig", "not base64"}}; },
         QStringLiteral("UpdateRejected: Unknown release key k9")},
        {"a changed value",
         [] {
             Json envelope = envelopeOf(goodBody());
             // Changed after signing, so the signature belongs to the old id.
             envelope["release"]["id"] = "2025.06-r2";
             return envelope;
         },
         QStringLiteral("UpdateRejected: The signature does not verify")},
        {"a signature by another key",
         [] {
             const auto other = sync::P256SoftwareKey::generate(QStringLiteral("other"));
             Json envelope = envelopeOf(goodBody());
             // The envelope still names "k1", so a known key is found and the signature is what
             // fails.
             envelope["sig"] = base64::encodeUrl(other.signNow(releaseSigningBytes(goodBody())));
             return envelope;
         },
         QStringLiteral("UpdateRejected: The signature does not verify")},
        {"version 2", signedWith([](Json& b) { b["v"] = 2; }),
         QStringLiteral("UpdateRejected: Unknown release version 2")},
        {"no compat", signedWith([](Json& b) { b.erase("compat"); }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"not an object", [] { return Json::array(); }, QStringLiteral("UpdateRejected: Malformed release: ")},
        {"a signature that is not base64url",
         [] {
             Json envelope = envelopeOf(goodBody());
             // Fails while being decoded, so it is reported as malformed and not as a signature
             // that does not verify.
             envelope["sig"] = "@@@@";
             return envelope;
         },
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"published as text", signedWith([](Json& b) { b["published"] = "yesterday"; }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"a url that is not a URI", signedWith([&](Json& b) { firstArtifact(b)["url"] = "http://exa mple.com/%%"; }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"a terms text that is not a URI",
         signedWith([](Json& b) {
             // The address has an opening bracket and no closing one, which the strict URI parser
             // refuses.
             b["terms"] = {{"company", {{"version", "2"}, {"sha256", "00"}, {"text", {{"id", "http://[::1"}}}}}};
         }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"release id ../x", signedWith([](Json& b) { b["id"] = "../x"; }),
         QStringLiteral("UpdateRejected: Malformed release: FormatError: The release id \"../x\" is not a safe file name")},
        {"release id a/b", signedWith([](Json& b) { b["id"] = "a/b"; }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"release id a\\b", signedWith([](Json& b) { b["id"] = "a\\b"; }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"release id ..", signedWith([](Json& b) { b["id"] = ".."; }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"file name ..", signedWith([&](Json& b) { firstArtifact(b)["url"] = "https://dl.example.com/a/.."; }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"file name ../x", signedWith([&](Json& b) { firstArtifact(b)["url"] = "https://dl.example.com/..%2Fx"; }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
        {"file name a/b", signedWith([&](Json& b) { firstArtifact(b)["url"] = "https://dl.example.com/a%2Fb"; }),
         QStringLiteral("UpdateRejected: Malformed release: FormatError: The download file name \"a/b\" is not a safe file name")},
        {"file name a\\b", signedWith([&](Json& b) { firstArtifact(b)["url"] = "https://dl.example.com/a%5Cb"; }),
         QStringLiteral("UpdateRejected: Malformed release: FormatError: The download file name \"a\\b\" is not a safe file name")},
        {"file name from a hostile version",
         signedWith([&](Json& b) {
             b["apps"]["tarvo"]["version"] = "../../x";
             // With no file name in the path, the name is built from the version as
             // "tarvo-../../x-setup.exe", which the name check refuses.
             firstArtifact(b)["url"] = "https://dl.example.com/";
         }),
         QStringLiteral("UpdateRejected: Malformed release: ")},
    };
    for (const Case& c : cases) {
        const QString got = rejection(c.envelope());
        // For an expected text that is only a beginning, the message must also be longer, so that
        // some detail follows the prefix.
        if (c.expected.endsWith(QLatin1String(": ")))
            EXPECT_TRUE(got.startsWith(c.expected) && got.size() > c.expected.size()) << c.name << ": " << got.toStdString();
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Both blocks are absent from the basic body, so they are added here: first well formed, then with
// the notes as text where an object is required.
TEST(Release, TermsAndNotesAreOptionalButChecked)
{
    Json body = goodBody();
    body["terms"] = {{"company", {{"version", "2"}, {"sha256", "00"}, {"text", {{"id", "https://t.example.com/id"}}}}}};
    body["notes"] = {{"en", "Faster sales"}};
    EXPECT_NO_THROW(openRelease(envelopeOf(body), keys));
    body["notes"] = "Faster sales";
    EXPECT_TRUE(rejection(envelopeOf(body)).startsWith(QLatin1String("UpdateRejected: Malformed release: ")));
}

TEST(Release, DownloadFileNames)
{
    // The trailing slash leaves an empty last segment, which is skipped, and %20 is decoded. The
    // blank makes this a name that opening a release would refuse, but the function itself does
    // not check.
    Artifact artifact = Artifact::fromJson(artifactJson("windows", "x64", "https://dl.example.com/a/b/setup%20one.exe/"));
    EXPECT_EQ(downloadFileName(artifact, QStringLiteral("1.4.0")), QStringLiteral("setup one.exe"));
    // Without a path the kind decides: the default "inno-setup" begins with "inno" and gives the
    // installer name, while "msi" below gives the plain one.
    artifact.url = QUrl(QStringLiteral("https://dl.example.com"));
    EXPECT_EQ(downloadFileName(artifact, QStringLiteral("1.4.0")), QStringLiteral("tarvo-1.4.0-setup.exe"));
    artifact.kind = QStringLiteral("msi");
    EXPECT_EQ(downloadFileName(artifact, QStringLiteral("1.4.0")), QStringLiteral("tarvo-1.4.0"));

    for (const char* safe : {"tarvo-1.4.0-setup.exe", "a_b", ".hidden"})
        EXPECT_TRUE(isSafeFileName(QLatin1String(safe))) << safe;
    // The list holds path separators of both systems, a drive-like colon, a blank and a letter
    // outside ASCII. "a..b" is refused as well, because two dots are not allowed anywhere, while a
    // single leading dot above is fine.
    for (const char* unsafe : {"", ".", "..", "a..b", "a/b", "a\\b", "c:x", "a b", "x\xc3\xa9"})
        EXPECT_FALSE(isSafeFileName(QString::fromUtf8(unsafe))) << unsafe;
}

TEST(Release, ArtifactForPicksTheArchitectureThenUniversalOnTheRunningPlatform)
{
    AppRelease app;
    app.version = QStringLiteral("1.4.0");
    // Goes through the JSON reader, so the url is parsed as it would be in a real release.
    const auto add = [&app](const char* platform, const char* arch, const char* file) {
        app.artifacts.append(Artifact::fromJson(artifactJson(platform, arch, file)));
    };
    // The order matters: the second Linux x64 entry stands last, so that picking it instead of the
    // first would show.
    add("windows", "x64", "https://d/win-x64");
    add("linux", "x64", "https://d/linux-x64");
    add("windows", "universal", "https://d/win-universal");
    add("linux", "universal", "https://d/linux-universal");
    add("linux", "x64", "https://d/linux-x64-second");

    const auto fileOf = [](const std::optional<Artifact>& artifact) {
        return artifact ? artifact->url.path() : QStringLiteral("(none)");
    };
    EXPECT_EQ(fileOf(app.artifactFor(QStringLiteral("x64"), QStringLiteral("windows"))), QStringLiteral("/win-x64"));
    // No entry is built for arm64, so the second pass finds the universal one of the same
    // platform.
    EXPECT_EQ(fileOf(app.artifactFor(QStringLiteral("arm64"), QStringLiteral("windows"))),
              QStringLiteral("/win-universal"));
    EXPECT_EQ(fileOf(app.artifactFor(QStringLiteral("x64"), QStringLiteral("linux"))), QStringLiteral("/linux-x64"));
    // A platform without entries gives nothing, although the architecture exists on the others.
    EXPECT_EQ(fileOf(app.artifactFor(QStringLiteral("x64"), QStringLiteral("macos"))), QStringLiteral("(none)"));

    // Without a platform the one this program runs on decides: a Linux build never picks a
    // Windows installer, even when it comes first.
#ifdef _WIN32
    EXPECT_EQ(fileOf(app.artifactFor(QStringLiteral("x64"))), QStringLiteral("/win-x64"));
#else
    EXPECT_EQ(hostPlatform(), QStringLiteral("linux"));
    EXPECT_EQ(fileOf(app.artifactFor(QStringLiteral("x64"))), QStringLiteral("/linux-x64"));
#endif
    // With nothing for the running platform there is nothing to install.
    app.artifacts.removeIf([](const Artifact& a) { return a.platform == hostPlatform(); });
    // Entries for the other platform, x64 and universal, are still in the list, so an empty result
    // shows that neither pass crosses over.
    EXPECT_FALSE(app.artifactFor(QStringLiteral("x64")).has_value());
}

TEST(Release, SigningBytesAreTheLabelThenTheCanonicalBody)
{
    // The keys are deliberately out of order here; the canonical form below has them sorted and
    // without blanks.
    const Json body = json::parse(QByteArray(R"({"version":"1.4.0","device":"pos-0a1b2c","at":5})"));
    const QByteArray canonical = R"({"at":5,"device":"pos-0a1b2c","version":"1.4.0"})";
    // The same body goes through the three functions, so their results can differ in the label
    // alone.
    EXPECT_EQ(approvalSigningBytes(body), QByteArray(sync::labels::updatesApproval) + canonical);
    EXPECT_EQ(automaticSigningBytes(body), QByteArray(sync::labels::updatesAutomatic) + canonical);
    EXPECT_EQ(releaseSigningBytes(body), QByteArray(sync::labels::updatesRelease) + canonical);
}

TEST(DeviceVersion, WritesItsKeysInOrderAndLeavesEmptyOnesOut)
{
    // The empty second argument has to leave the "build" key out of the text altogether.
    DeviceVersion plain = DeviceVersion::running(QStringLiteral("1.4.0"), QString());
    EXPECT_EQ(plain.encode(), QStringLiteral(R"({"app":"tarvo","version":"1.4.0","platform":"windows","arch":"x64"})"));

    DeviceVersion full = DeviceVersion::running(QStringLiteral("1.4.0"), QStringLiteral("77"));
    full.data.insert(QStringLiteral("till"), QStringLiteral("3"));
    full.wentBackFrom = QStringLiteral("1.5.0");
    // Compared as text because the order counts: "build" comes right after the version, while
    // "data" and "wentBackFrom" follow the architecture.
    EXPECT_EQ(full.encode(), QStringLiteral(R"({"app":"tarvo","version":"1.4.0","build":"77","platform":"windows",)"
                                            R"("arch":"x64","data":{"till":"3"},"wentBackFrom":"1.5.0"})"));
}

} // namespace
} // namespace tarvo::updates
