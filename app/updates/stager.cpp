/*
 * Downloads an artifact into a staging folder and hands out its path once size and SHA-256 agree
 * with the release. Staging first tries a file that is already there; otherwise it downloads to a
 * part file, hashes that on a worker thread and renames it into place. The download is a coroutine
 * loop: the reply's signals push items into a queue, and the loop wakes for them, reads the
 * reply's state afresh and writes what has arrived. A failure closes the part file first and
 * deletes it afterwards, then reaches the caller as the exception it began as.
 */
#include "updates/stager.h"

#include "core/async.h"
#include "updates/files.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvo::updates {

namespace {

constexpr qint64 chunkSize = 64 * 1024;

// Carries a failure back from the worker as a value; matches() turns it into a FileError. The size
// and hash count only when `readable` is true.
struct FileDigest {
    bool readable = false;
    QString error;
    qint64 size = 0;
    QByteArray sha256Hex;
};

// Runs on a worker: reads the file as a stream, never whole.
FileDigest digestOf(const QString& path)
{
    FileDigest digest;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        digest.error = file.errorString();
        return digest;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // This reads to the end of the file and gives false when reading fails, so a partial hash is
    // not taken for a result.
    if (!hash.addData(&file)) {
        digest.error = file.errorString();
        return digest;
    }
    digest.readable = true;
    digest.size = file.size();
    digest.sha256Hex = hash.result().toHex();
    return digest;
}

} // namespace

Stager::Stager(QString folder, ClientFactory clients, StagerSettings settings)
    : m_folder(std::move(folder)), m_clients(std::move(clients)), m_settings(settings)
{
}

QString Stager::fileFor(const QString& name) const
{
    if (!isSafeFileName(name))
        throw ArgumentError(QStringLiteral("Not a safe file name"), QStringLiteral("name"), name);
    return QDir(m_folder).filePath(name);
}

// The arguments are taken by value because the coroutine outlives the call that starts it and uses
// them again after it resumes.
QCoro::Task<bool> Stager::matches(QString file, Artifact artifact)
{
    QFuture<FileDigest> future = QtConcurrent::run(digestOf, file);
    co_await future;
    const FileDigest digest = future.result();
    if (!digest.readable)
        throw FileError(QStringLiteral("Cannot read %1: %2").arg(file, digest.error));
    co_return digest.size == artifact.size
        && QString::fromLatin1(digest.sha256Hex) == artifact.sha256.toLower();
}

QCoro::Task<QString> Stager::stage(Artifact artifact, QString name) const
{
    const QString target = fileFor(name);
    // A file that already matches saves the download; one that does not match stays in place while
    // its replacement is fetched and checked.
    if (QFileInfo::exists(target)) {
        auto check = matches(target, artifact);
        if (co_await std::move(check))
            co_return target;
    }
    if (!QDir().mkpath(m_folder))
        throw FileError(QStringLiteral("Cannot create the folder %1").arg(m_folder));

    const QString part = target + QStringLiteral(".part");
    try {
        auto fetching = download(artifact, part);
        co_await std::move(fetching);
        auto check = matches(part, artifact);
        const bool matching = co_await std::move(check);
        if (!matching)
            throw ArtifactMismatch(QStringLiteral("Not the file the release names"));
        removeFile(target);
        renameOver(part, target);
    } catch (...) {
        // The result of the deletion is ignored, so the caller sees the error that stopped the
        // staging and not one from cleaning up.
        QFile::remove(part);
        throw;
    }
    co_return target;
}

QCoro::Task<void> Stager::download(Artifact artifact, QString partFile) const
{
    // Destroyed in reverse order: the reply (and its connections) before the queue it feeds,
    // the client last.
    std::unique_ptr<QNetworkAccessManager> client =
        m_clients ? m_clients() : std::make_unique<QNetworkAccessManager>();
    AsyncQueue<bool> events; // an item per arrival of data (false) or the end of the answer (true)
    QNetworkRequest request(artifact.url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(userAgent));
    // Counted in milliseconds and restarted by progress, so a slow but moving download goes on. A
    // stall ends the reply with an error, which becomes DownloadFailed below.
    request.setTransferTimeout(int(m_settings.stallTimeout.count()));
    std::unique_ptr<QNetworkReply> reply(client->get(request));
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [queue = &events] { queue->push(false); });
    QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [queue = &events] { queue->push(true); });

    QFile file(partFile);
    bool answered = false;
    qint64 received = 0;
    try {
        for (;;) {
            // Taken before the data is drained: when it is true, the read loop below empties all
            // that will come, and the closing checks see the final byte count.
            const bool finished = reply->isFinished();
            if (!answered) {
                // The status is not valid until the answer's headers are in. The part file is
                // opened only after a 200, so an error page is not written to it.
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (status.isValid()) {
                    answered = true;
                    if (status.toInt() != 200) {
                        reply->readAll();
                        throw DownloadFailed(QStringLiteral("The download answered %1").arg(status.toInt()),
                                             status.toInt());
                    }
                    // A download is never resumed: whatever the part file held goes.
                    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        throw FileError(QStringLiteral("Cannot write %1: %2").arg(partFile, file.errorString()));
                }
            }
            if (answered) {
                while (reply->bytesAvailable() > 0) {
                    const QByteArray chunk = reply->read(chunkSize);
                    received += chunk.size();
                    // Checked before the write, so the part file does not outgrow the artifact:
                    // with size 100 and 90 bytes received, a chunk of 20 gives 110 and stops the
                    // download.
                    if (received > artifact.size)
                        throw ArtifactMismatch(QStringLiteral("Larger than the release says"));
                    if (file.write(chunk) != chunk.size())
                        throw FileError(QStringLiteral("Cannot write %1: %2").arg(partFile, file.errorString()));
                }
            }
            if (finished) {
                if (reply->error() != QNetworkReply::NoError)
                    throw DownloadFailed(QStringLiteral("The download failed: %1").arg(reply->errorString()));
                if (!answered)
                    throw DownloadFailed(QStringLiteral("The download gave no answer"));
                // A connection that closes before the announced length is a broken download,
                // whether or not the network layer reported it as one.
                const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
                // With 1000 bytes announced and 600 received this fails. Without an announced
                // length, a short file is caught by the size check in stage().
                if (announced.isValid() && received < announced.toLongLong())
                    throw DownloadFailed(QStringLiteral("The download ended after %1 of %2 bytes")
                                             .arg(received)
                                             .arg(announced.toLongLong()));
                break;
            }
            // The queue keeps items pushed before this wait, so a signal is not lost. The item's
            // value is not used, and an item whose data was already drained costs one empty round.
            auto next = events.next();
            co_await std::move(next);
        }
        // Writes are buffered, so a full disk may show up only here. The hash that follows opens
        // the file anew and needs the bytes to be in it.
        if (!file.flush())
            throw FileError(QStringLiteral("Cannot write %1: %2").arg(partFile, file.errorString()));
        file.close();
    } catch (...) {
        // Aborting can emit finished() at once; the queue its handler pushes to still exists at
        // this point.
        reply->abort();
        // Closed before the exception leaves, because stage() then deletes the part file and
        // Windows refuses to delete an open one.
        file.close();
        throw;
    }
}

} // namespace tarvo::updates
