#pragma once

#include "core/error.h"
#include "core/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarvo::updates {

// A release that is not to be trusted or not understood. The caller treats it as absent.
TARVO_DECLARE_ERROR(UpdateRejected, Error)

// The name of this system's own app in a release.
inline constexpr char tarvoApp[] = "tarvo";

// One downloadable package of an app release.
struct Artifact {
    QString platform;
    QString arch;
    QString kind; // a kind beginning "inno" is an Inno Setup installer
    QUrl url;
    QString sha256; // lower-case hexadecimal
    qint64 size = 0;
    std::optional<QString> edSignature; // carried along, never checked

    // TypeError for a missing or mistyped key, FormatError for a url that is not a URI.
    static Artifact fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const Artifact&) const = default;
};

struct AppRelease {
    QString version;
    QList<Artifact> artifacts;

    // The artifact to install on the platform this program runs on (hostPlatform()): the first
    // for `arch`, else the first for "universal", else none.
    std::optional<Artifact> artifactFor(const QString& arch) const;
    std::optional<Artifact> artifactFor(const QString& arch, const QString& platform) const;
    bool operator==(const AppRelease&) const = default;
};

// A verified release.
struct Release {
    QString id;
    QMap<QString, AppRelease> apps;

    // The version of this system's app, or none when the release does not carry it.
    std::optional<QString> versionOf() const;
    bool operator==(const Release&) const = default;
};

// Trusted release keys: key id to 65-byte P-256 public key.
using ReleaseKeys = QHash<QString, QByteArray>;

// Verifies a signed release envelope {kid, release, sig} and reads its body. The signature is
// checked before anything of the body is read. UpdateRejected for an unknown key, a signature
// that does not verify, an unknown format version or a malformed body (a release id or a
// download file name that could leave its folder counts as malformed).
Release openRelease(const Json& envelope, const ReleaseKeys& keys);

// The bytes a release is signed over: the release label, then the body's canonical JSON.
QByteArray releaseSigningBytes(const Json& body);
// The bytes the owner signs to approve an update, and to switch automatic updates on.
QByteArray approvalSigningBytes(const Json& body);
QByteArray automaticSigningBytes(const Json& body);

// The processor architecture of this build.
QString hostArch();
// The platform whose artifacts this program installs: "windows" on Windows, "linux" on Linux.
QString hostPlatform();

// True for a name that stays inside the folder it is put in: letters, digits, ".", "-" and "_"
// only, not empty, not ".", and no "..".
bool isSafeFileName(const QString& name);

// The name an artifact of app version `version` is staged under: the last non-empty segment of
// its url's path, else "tarvo-<version>-setup.exe" for an Inno Setup kind, else "tarvo-<version>".
QString downloadFileName(const Artifact& artifact, const QString& version);

} // namespace tarvo::updates
