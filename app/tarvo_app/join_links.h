#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarvo::app {

// Where links opened from outside reach the program (the deep-link service): the link that
// opened it, and every later one.
class DeepLinks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The link the program was opened with; none when it was opened without one.
    virtual std::optional<QUrl> initialLink() const = 0;
signals:
    // A link that reached the running program.
    void linkReceived(const QUrl& link);
};

// Deep links on a desktop without a link service of its own: a link handed to the program as
// an argument (the way the desktop opens a link with a registered program) is the link that
// opened it. Later links are handed in through receive().
class ProgramArgumentLinks final : public DeepLinks {
    Q_OBJECT
public:
    // `arguments` without the program path.
    explicit ProgramArgumentLinks(QStringList arguments, QObject* parent = nullptr);

    std::optional<QUrl> initialLink() const override { return m_initial; }
    // A link that reached the running program.
    void receive(const QUrl& link) { emit linkReceived(link); }

    // The first argument that is an absolute web address (http or https); none otherwise.
    static std::optional<QUrl> linkIn(const QStringList& arguments);

private:
    std::optional<QUrl> m_initial;
};

// The join codes of join links: the code of the link that opened the program, and a signal for
// the code of every later join link. Links that carry no join code are dropped.
class JoinLinks : public QObject {
    Q_OBJECT
public:
    // Listens on `links` for as long as both live.
    explicit JoinLinks(const DeepLinks& links, QObject* parent = nullptr);

    const std::optional<QString>& initialCode() const { return m_initialCode; }

signals:
    void codeReceived(const QString& code);

private:
    std::optional<QString> m_initialCode;
};

} // namespace tarvo::app
