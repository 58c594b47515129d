/*
 * Runs the soak's child processes through QProcess: a head that is known to be up by a word in its
 * output, and a device that trades JSON lines over stdin and stdout. Both get a fresh QProcess at
 * each start and append their output to log files. The device's output goes through readLines into
 * m_answers, where startNow, exchange and takeAnswer pick it up. start, request and sendThenKill
 * take turns in m_queue, while send, kill and quit act at once. Waiting in the coroutines leaves
 * the event loop free, but a kill blocks until the process is gone or its wait runs out.
 */
#include "testing/soak/soak_processes.h"

#include "core/error.h"

#include <QCoroTimer>
#include <QTimer>

namespace tarvo::testing::soak {

using namespace std::chrono_literals;

HeadProcess::HeadProcess(QString program, QString dataFolder, QString codesFolder, QString logFile, quint16 port,
                         QProcessEnvironment environment)
    : m_program(std::move(program)),
      m_dataFolder(std::move(dataFolder)),
      m_codesFolder(std::move(codesFolder)),
      m_logFile(std::move(logFile)),
      m_port(port),
      m_environment(std::move(environment))
{
}

HeadProcess::~HeadProcess()
{
    // The members declared after m_process are destroyed before it, m_output among them. The
    // process has to be gone by then, or a late output signal would run takeOutput on a destroyed
    // buffer.
    if (isRunning())
        kill();
}

bool HeadProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void HeadProcess::takeOutput()
{
    const QByteArray bytes = m_process->readAllStandardOutput();
    // Kept in memory for the ready check and the error text, so both still work when the log
    // cannot be opened.
    m_output += bytes;
    QFile log(m_logFile);
    if (log.open(QIODevice::Append))
        log.write(bytes);
}

QCoro::Task<bool> HeadProcess::start()
{
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_program);
    m_process->setArguments({QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--data"), m_dataFolder,
                             QStringLiteral("--shop"), QStringLiteral("--codes-folder"), m_codesFolder,
                             QStringLiteral("--code-file"), m_codesFolder + QStringLiteral("/till.code")});
    m_process->setProcessEnvironment(m_environment);
    m_process->setStandardErrorFile(m_logFile + QStringLiteral(".err"), QIODevice::Append);
    // Without this, a restart would find the "Ready." of the previous run and report success at
    // once.
    m_output.clear();
    ++m_starts;
    m_process->start();
    QElapsedTimer waited;
    waited.start();
    while (!m_output.contains("Ready.")) {
        // A failed launch and an early exit both show as NotRunning, so the full 120 s is spent
        // only on a process that runs without getting ready.
        if (waited.elapsed() > 120000 || m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("The head did not start: %1").arg(QString::fromUtf8(m_output));
            co_return false;
        }
        auto pausing = QCoro::sleepFor(20ms);
        co_await std::move(pausing);
        takeOutput();
    }
    // Up to here the loop emptied the pipe by polling; from now on the signal does it.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), [this] { takeOutput(); });
    co_return true;
}

void HeadProcess::kill()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(30000);
}

QCoro::Task<bool> finishedWithin(QProcess* process, std::chrono::milliseconds limit)
{
    if (process->state() == QProcess::NotRunning)
        co_return true;
    auto done = std::make_shared<AsyncEvent>();
    // Both connections hang on this object in the coroutine's frame, so they end with the
    // coroutine and a timer still pending then does nothing.
    QObject context;
    QObject::connect(process, &QProcess::finished, &context, [done] { done->set(); });
    QTimer::singleShot(limit, &context, [done] { done->set(); });
    co_await done->wait();
    // The event does not tell whether the process or the timer set it, so the state decides.
    co_return process->state() == QProcess::NotRunning;
}

QCoro::Task<bool> HeadProcess::terminate()
{
    if (!isRunning())
        co_return true;
    m_process->terminate();
    auto waiting = finishedWithin(m_process.get(), 60s);
    if (!co_await std::move(waiting)) {
        m_process->kill();
        m_process->waitForFinished(10000);
        co_return false;
    }
    // A head that dies of the signal without handling it counts as a crash exit and gives false,
    // as does a non-zero code.
    co_return m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

DeviceProcess::DeviceProcess(QString program, QStringList arguments, QString logFile, QProcessEnvironment environment)
    : m_program(std::move(program)),
      m_arguments(std::move(arguments)),
      m_logFile(std::move(logFile)),
      m_environment(std::move(environment))
{
}

DeviceProcess::~DeviceProcess()
{
    if (isRunning())
        kill();
}

bool DeviceProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void DeviceProcess::readLines()
{
    // A read may end in the middle of a line. After '{"ok":true}\n{"o' the first answer is pushed
    // and '{"o' stays in m_pending until its newline comes.
    m_pending += m_process->readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        // Only answers start with "{"; anything else the device prints goes to its log.
        if (line.startsWith('{')) {
            m_answers->push(line);
        } else if (!line.isEmpty()) {
            QFile log(m_logFile);
            if (log.open(QIODevice::Append))
                log.write(line + '\n');
        }
    }
}

QCoro::Task<void> DeviceProcess::start(std::chrono::milliseconds limit)
{
    // In turn with the requests: none is sent to a process that is still starting.
    return m_queue.run([this, limit] { return startNow(limit); });
}

QCoro::Task<void> DeviceProcess::startNow(std::chrono::milliseconds limit)
{
    // A new queue and an empty buffer for each run, so that no answer or half line of the previous
    // process is taken for one of this process.
    m_answers = std::make_shared<AsyncQueue<QByteArray>>();
    m_pending.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    m_process->setProcessEnvironment(m_environment);
    m_process->setStandardErrorFile(m_logFile, QIODevice::Append);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), [this] { readLines(); });
    // The handler closes the queue of its own run, even if m_answers has been replaced since, and
    // does not keep that queue alive.
    std::weak_ptr<AsyncQueue<QByteArray>> answers = m_answers;
    QObject::connect(m_process.get(), &QProcess::finished, m_process.get(), [this, answers] {
        // The last output is read before the queue closes; an answer written just before the end
        // would otherwise be lost.
        readLines();
        if (auto queue = answers.lock())
            queue->close();
    });
    m_process->start();
    auto reading = m_answers->next(limit);
    const std::optional<QByteArray> line = co_await std::move(reading);
    if (!line)
        throw StateError(QStringLiteral("The device process gave no answer (see %1)").arg(m_logFile));
    const Json ready = json::parse(*line);
    if (!json::optBool(ready, "ok").value_or(false))
        throw StateError(QStringLiteral("The device did not start: %1").arg(json::optString(ready, "error").value_or(QString())));
}

void DeviceProcess::send(const Json& command)
{
    // The newline ends the command for the reader at the other end. start() must have run before,
    // since it creates m_process.
    m_process->write(QByteArray::fromStdString(command.dump()) + '\n');
}

std::optional<Json> DeviceProcess::takeAnswer()
{
    if (!m_answers)
        return std::nullopt;
    // Does not wait, and does not look at "ok": a failed answer is returned as it came, where
    // exchange would throw.
    const std::optional<QByteArray> line = m_answers->tryNext();
    if (!line)
        return std::nullopt;
    return json::parse(*line);
}

QCoro::Task<Json> DeviceProcess::request(Json command, std::chrono::milliseconds limit)
{
    // The command is copied into the closure, because it may run only after earlier turns have
    // ended.
    return m_queue.run([this, command, limit] { return exchange(command, limit); });
}

QCoro::Task<Json> DeviceProcess::exchange(Json command, std::chrono::milliseconds limit)
{
    if (!isRunning())
        throw StateError(QStringLiteral("The device process is not running"));
    // This copy keeps the queue alive across the wait, whatever happens to m_answers meanwhile.
    std::shared_ptr<AsyncQueue<QByteArray>> answers = m_answers;
    send(command);
    auto reading = answers->next(limit);
    const std::optional<QByteArray> line = co_await std::move(reading);
    if (!line)
        throw StateError(QStringLiteral("No answer to %1").arg(json::fromUtf8(command.dump())));
    Json answer = json::parse(*line);
    if (!json::optBool(answer, "ok").value_or(false))
        throw StateError(json::optString(answer, "error").value_or(QStringLiteral("failed")));
    co_return answer;
}

QCoro::Task<std::optional<Json>> DeviceProcess::sendThenKill(Json command, std::chrono::milliseconds delay)
{
    return m_queue.run([this, command, delay] { return killDuring(command, delay); });
}

QCoro::Task<std::optional<Json>> DeviceProcess::killDuring(Json command, std::chrono::milliseconds delay)
{
    send(command);
    auto pausing = QCoro::sleepFor(delay);
    co_await std::move(pausing);
    // kill() waits for the end, and the finished handler reads what is left in the pipe on the
    // way, so takeAnswer needs no further wait.
    kill();
    co_return takeAnswer();
}

void DeviceProcess::kill()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(30000);
    // The queue is closed by the finished signal; a late answer already read stays readable.
}

QCoro::Task<void> DeviceProcess::quit()
{
    if (!isRunning())
        co_return;
    // No answer is awaited here: the till leaves its command loop on "quit" without writing one,
    // so the end of the process is the reply.
    send(Json{{"do", "quit"}});
    auto waiting = finishedWithin(m_process.get(), 60s);
    if (!co_await std::move(waiting))
        kill();
}

} // namespace tarvo::testing::soak
