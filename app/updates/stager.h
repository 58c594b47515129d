#pragma once

#include "core/error.h"
#include "updates/release.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tarvo::updates {

// A download that is not the file the release names.
TARVO_DECLARE_ERROR(ArtifactMismatch, Error)

// A download the server or the network did not complete: an answer other than 200 ("The
// download answered 404") or a connection that failed.
class DownloadFailed : public Error {
public:
    explicit DownloadFailed(QString message, std::optional<int> status = std::nullopt)
        : Error(std::move(message)), m_status(status)
    {
    }
    std::optional<int> status() const noexcept { return m_status; }
    QString typeName() const override { return QStringLiteral("DownloadFailed"); }

private:
    std::optional<int> m_status;
};

struct StagerSettings {
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(120)};
};

// Brings the file an artifact names into a staging folder and proves it is that file. A download
// goes to the file's name with ".part" added and takes the file's name only once its size and
// SHA-256 match the artifact, so a file of the staging folder is always a checked one.
class Stager {
public:
    // Makes the HTTP client of one download; the client goes when the download ends.
    using ClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;

    static constexpr char userAgent[] = "tarvo-updates/1";

    // Without a factory every download gets a fresh QNetworkAccessManager.
    explicit Stager(QString folder, ClientFactory clients = {}, StagerSettings settings = {});

    const QString& folder() const { return m_folder; }
    // The file `name` in the staging folder; ArgumentError for a name that could leave it.
    QString fileFor(const QString& name) const;

    // True when the file's length and the lower-case hexadecimal SHA-256 of its content are the
    // artifact's. The hash runs on a worker thread over a stream of the file. FileError when the
    // file cannot be read (a missing file fails rather than giving false).
    [[nodiscard]] static QCoro::Task<bool> matches(QString file, Artifact artifact);

    // The staged file of the artifact under `name`: a matching file already there, or a fresh
    // download. Fails with DownloadFailed, ArtifactMismatch ("Larger than the release says",
    // "Not the file the release names") or FileError; no ".part" file is left behind and an
    // earlier staged file is only replaced by a checked one.
    [[nodiscard]] QCoro::Task<QString> stage(Artifact artifact, QString name) const;

private:
    [[nodiscard]] QCoro::Task<void> download(Artifact artifact, QString partFile) const;

    QString m_folder;
    ClientFactory m_clients;
    StagerSettings m_settings;
};

} // namespace tarvo::updates
