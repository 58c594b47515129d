/*
 * Turns a signed release envelope into a Release, and settles which artifact fits a machine and
 * what its download is called. Opening runs in a fixed order: the key is looked up, the signature
 * is verified over the labelled canonical body, and then the body is read strictly, with failures
 * turned into UpdateRejected. Some parts, such as the compatibility data and the terms, are
 * checked for their shape and then dropped. The file name rule is applied while the body is read,
 * so a release that opens names files that stay in the staging folder.
 */
#include "updates/release.h"

#include "core/base64.h"
#include "core/iso_time.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/protocol_labels.h"
#include "sync/crypto/signing.h"

namespace tarvo::updates {

namespace {

// With a different label for each kind of document, a signature over one kind does not fit the
// same body presented as another.
QByteArray labelled(const char* label, const Json& body)
{
    return QByteArray(label) + sync::canonicalJsonBytes(body);
}

QUrl parseUri(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        throw FormatError(QStringLiteral("Not a valid URI: %1").arg(text), text);
    return url;
}

void requireSafeName(const QString& name, const char* what)
{
    if (!isSafeFileName(name))
        throw FormatError(QStringLiteral("The %1 \"%2\" is not a safe file name").arg(QLatin1String(what), name),
                          name);
}

QMap<QString, QString> textsOf(const Json& object, std::string_view key)
{
    QMap<QString, QString> texts;
    const Json& map = json::getObject(object, key);
    for (auto it = map.begin(); it != map.end(); ++it)
        texts.insert(json::fromUtf8(it.key()), json::asString(it.value(), it.key()));
    return texts;
}

// Run for its checks alone: the values are discarded, and a missing or mistyped key ends the
// reading with an exception.
void readCompat(const Json& body)
{
    const Json& compat = json::getObject(body, "compat");
    json::getInt(compat, "protocol");
    textsOf(compat, "data");
    textsOf(compat, "oldest");
    json::optString(compat, "upgradeFrom");
}

// The whole block may be absent, but an entry that is there must be complete, and each of its
// texts must be a valid URI.
void readTerms(const Json& body)
{
    const Json* terms = json::optObject(body, "terms");
    if (!terms)
        return;
    for (auto it = terms->begin(); it != terms->end(); ++it) {
        const Json& entry = json::asObject(it.value(), it.key());
        json::getString(entry, "version");
        json::getString(entry, "sha256");
        const Json& texts = json::getObject(entry, "text");
        for (auto text = texts.begin(); text != texts.end(); ++text)
            parseUri(json::asString(text.value(), text.key()));
    }
}

AppRelease readAppRelease(const Json& json)
{
    AppRelease app;
    app.version = json::getString(json, "version");
    for (const Json& artifact : json::getArray(json, "artifacts")) {
        json::asObject(artifact, "artifact");
        app.artifacts.append(Artifact::fromJson(artifact));
    }
    return app;
}

Release readBody(const Json& body)
{
    // Checked before the other fields, so a body in another format is reported as an unknown
    // version and not as a malformed one.
    const qint64 version = json::getInt(body, "v");
    if (version != 1)
        throw UpdateRejected(QStringLiteral("Unknown release version %1").arg(version));
    Release release;
    release.id = json::getString(body, "id");
    requireSafeName(release.id, "release id");
    const qint64 published = json::getInt(body, "published");
    // The instant is not kept in the Release; it only has to lie within the range the program
    // accepts.
    if (published < -kMaxInstantMs || published > kMaxInstantMs)
        throw FormatError(QStringLiteral("Instant out of range: %1").arg(published));
    const Json& apps = json::getObject(body, "apps");
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        AppRelease app = readAppRelease(json::asObject(it.value(), it.key()));
        // This has to wait until the app's version is read, because a url without a usable path
        // segment puts the version into the file name.
        for (const Artifact& artifact : app.artifacts)
            requireSafeName(downloadFileName(artifact, app.version), "download file name");
        release.apps.insert(json::fromUtf8(it.key()), std::move(app));
    }
    readCompat(body);
    readTerms(body);
    json::optObject(body, "notes");
    return release;
}

} // namespace

Artifact Artifact::fromJson(const Json& json)
{
    Artifact artifact;
    artifact.platform = json::getString(json, "platform");
    artifact.arch = json::getString(json, "arch");
    artifact.kind = json::getString(json, "kind");
    artifact.url = parseUri(json::getString(json, "url"));
    // Lower-cased so that two spellings of one digest compare equal and match the lower-case form
    // the stager computes.
    artifact.sha256 = json::getString(json, "sha256").toLower();
    artifact.size = json::getInt(json, "size");
    artifact.edSignature = json::optString(json, "edSignature");
    return artifact;
}

Json Artifact::toJson() const
{
    Json json = Json::object();
    json["platform"] = platform;
    json["arch"] = arch;
    json["kind"] = kind;
    // The encoded form keeps escapes such as %20, so the strict parser in fromJson can read the
    // text back.
    json["url"] = url.toString(QUrl::FullyEncoded);
    json["sha256"] = sha256;
    json["size"] = size;
    if (edSignature)
        json["edSignature"] = *edSignature;
    return json;
}

std::optional<Artifact> AppRelease::artifactFor(const QString& arch) const
{
    return artifactFor(arch, hostPlatform());
}

std::optional<Artifact> AppRelease::artifactFor(const QString& arch, const QString& platform) const
{
    // Two passes, so that an exact architecture wins even when a universal artifact stands earlier
    // in the list.
    for (const Artifact& artifact : artifacts)
        if (artifact.platform == platform && artifact.arch == arch)
            return artifact;
    for (const Artifact& artifact : artifacts)
        if (artifact.platform == platform && artifact.arch == QLatin1String("universal"))
            return artifact;
    return std::nullopt;
}

std::optional<QString> Release::versionOf() const
{
    const auto it = apps.constFind(QLatin1String(tarvoApp));
    if (it == apps.constEnd())
        return std::nullopt;
    return it->version;
}

Release openRelease(const Json& envelope, const ReleaseKeys& keys)
{
    try {
        if (!envelope.is_object())
            throw TypeError(QStringLiteral("The envelope must be an object, found %1").arg(json::typeNameOf(envelope)));
        const QString kid = json::getString(envelope, "kid");
        // An unknown key id ends the work here, before the body or the signature is looked at, so
        // that is the error reported even when the rest is malformed too.
        const auto key = keys.constFind(kid);
        if (key == keys.constEnd())
            throw UpdateRejected(QStringLiteral("Unknown release key ") + kid);
        const Json& body = json::getObject(envelope, "release");
        const QByteArray signature = base64::decodeUrl(json::getString(envelope, "sig"));
        // The signed bytes are rebuilt from the parsed body, so key order and blanks in the
        // received text do not matter, while a changed value does.
        if (!sync::verifyP256(*key, releaseSigningBytes(body), signature))
            throw UpdateRejected(QStringLiteral("The signature does not verify"));
        return readBody(body);
    } catch (const UpdateRejected&) {
        // UpdateRejected is itself an Error, so without this handler the next one would wrap it in
        // a second "Malformed release" message.
        throw;
    } catch (const Error& e) {
        throw UpdateRejected(QStringLiteral("Malformed release: ") + e.toString());
    } catch (const std::exception& e) {
        // Catches what does not derive from Error, such as an exception of the standard library,
        // so callers have one type to handle.
        throw UpdateRejected(QStringLiteral("Malformed release: ") + QString::fromUtf8(e.what()));
    }
}

QByteArray releaseSigningBytes(const Json& body)
{
    return labelled(sync::labels::updatesRelease, body);
}

QByteArray approvalSigningBytes(const Json& body)
{
    return labelled(sync::labels::updatesApproval, body);
}

QByteArray automaticSigningBytes(const Json& body)
{
    return labelled(sync::labels::updatesAutomatic, body);
}

QString hostArch()
{
    return QStringLiteral("x64");
}

QString hostPlatform()
{
#ifdef _WIN32
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

bool isSafeFileName(const QString& name)
{
    // Two dots are refused anywhere in the name, so "a..b" fails although it is no path step.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                             || u == '-' || u == '_';
        if (!allowed)
            return false;
    }
    return true;
}

QString downloadFileName(const Artifact& artifact, const QString& version)
{
    // Segments are split before they are decoded, so an encoded "/" stays inside its segment
    // (and then makes the name unsafe) rather than starting a new one.
    const QString path = artifact.url.path(QUrl::FullyEncoded);
    const QStringList segments = path.split(QLatin1Char('/'));
    // Searching from the end skips the empty segment a trailing slash leaves:
    // "/a/b/setup%20one.exe/" gives "setup one.exe". The result is not checked here; readBody does
    // that through requireSafeName.
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (!it->isEmpty())
            return QUrl::fromPercentEncoding(it->toUtf8());
    }
    if (artifact.kind.startsWith(QLatin1String("inno")))
        return QStringLiteral("tarvo-%1-setup.exe").arg(version);
    return QStringLiteral("tarvo-") + version;
}

} // namespace tarvo::updates
