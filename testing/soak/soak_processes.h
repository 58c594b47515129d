#pragma once

#include "core/async.h"
#include "core/json.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace tarvo::testing::soak {

// Waits (without blocking the event loop) until the process has finished, at most `limit`;
// false when it still runs.
[[nodiscard]] QCoro::Task<bool> finishedWithin(QProcess* process, std::chrono::milliseconds limit);

// The test head as its own process over its data folder, on a fixed port, serving the shop;
// killed with SIGKILL and started again on the same data as the soak says.
class HeadProcess {
public:
    HeadProcess(QString program, QString dataFolder, QString codesFolder, QString logFile, quint16 port,
                QProcessEnvironment environment);
    ~HeadProcess();

    // Starts the head and waits for its ready line; false (with the reason in error()) when it
    // ends or stays silent.
    [[nodiscard]] QCoro::Task<bool> start();
    // SIGKILL: the head ends at once, wherever it is.
    void kill();
    // SIGTERM, waiting for the end; true when it ended well.
    [[nodiscard]] QCoro::Task<bool> terminate();
    bool isRunning() const;
    quint16 port() const { return m_port; }
    const QString& error() const { return m_error; }
    int starts() const { return m_starts; }

private:
    void takeOutput();

    QString m_program;
    QString m_dataFolder;
    QString m_codesFolder;
    QString m_logFile;
    quint16 m_port;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    QString m_error;
    int m_starts = 0;
};

// One device process of the soak (a till), spoken to with one JSON command a line; its answers
// come one a line. Commands go one at a time, in the order asked.
class DeviceProcess {
public:
    DeviceProcess(QString program, QStringList arguments, QString logFile, QProcessEnvironment environment);
    ~DeviceProcess();

    // Starts the process and waits for its ready answer; its failure when it gives none.
    [[nodiscard]] QCoro::Task<void> start(std::chrono::milliseconds limit);
    // Sends a command and waits for its answer; a failed answer throws with the device's reason.
    [[nodiscard]] QCoro::Task<Json> request(Json command, std::chrono::milliseconds limit = std::chrono::seconds(120));
    // Sends a command without waiting (before a kill); answer() takes what came back, if anything.
    void send(const Json& command);
    std::optional<Json> takeAnswer();
    // In turn with the requests: sends the command, waits `delay`, kills the process (SIGKILL)
    // and gives the answer that came back before the kill, if any.
    [[nodiscard]] QCoro::Task<std::optional<Json>> sendThenKill(Json command, std::chrono::milliseconds delay);
    // SIGKILL, waiting for the end.
    void kill();
    // Asks it to quit and waits for the end.
    [[nodiscard]] QCoro::Task<void> quit();
    bool isRunning() const;

private:
    [[nodiscard]] QCoro::Task<Json> exchange(Json command, std::chrono::milliseconds limit);
    [[nodiscard]] QCoro::Task<void> startNow(std::chrono::milliseconds limit);
    [[nodiscard]] QCoro::Task<std::optional<Json>> killDuring(Json command, std::chrono::milliseconds delay);
    void readLines();

    QString m_program;
    QStringList m_arguments;
    QString m_logFile;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_process;
    std::shared_ptr<AsyncQueue<QByteArray>> m_answers;
    QByteArray m_pending;
    SerialQueue m_queue;
};

} // namespace tarvo::testing::soak
