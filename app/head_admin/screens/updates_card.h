#pragma once

#include "core/json.h"
#include "head_admin/head_backend.h"
#include "head_admin/update_status.h"
#include "person/person_config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace tarvo::person {
class TarvoController;
}

namespace tarvo::head_admin {


// The head's own update state on the head page: the version it runs, whether it updates itself,
// the release it offers with its notes and why it waits, the download, the tills and devices that
// hold it back, the terms it brings and the last install's result. For the owner it also carries
// the decisions: automatic updates and approvals are signed with this phone's approval key,
// every change goes to the head as a signed command, and the status is read again after each.
// An admin sees the same card with the owner's controls hidden or disabled. Before the first
// status arrives (or when the head does not know "update.status") the card shows nothing. It
// reaches the head through the UpdatesBackend of the context's scope and reads again on its
// changes.
class UpdatesCard : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesCard(const person::SectionContext& context, QWidget* parent = nullptr);

    bool isOwner() const { return m_owner; }
    const std::optional<UpdateStatus>& status() const { return m_status; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> message() const { return m_message; }
    // Reads done so far (each ends with the card rebuilt or left as it was).
    int reads() const { return m_reads; }

    // The card's controls, each by its object name: "updates-automatic", "updates-pause",
    // "updates-quiet", "updates-approve", "updates-leave-behind", "updates-install-now",
    // "updates-skip", "updates-check", "updates-read-<document>"; null when not shown.
    QWidget* control(const QString& name) const;

    // The card's operations, as its controls run them.
    [[nodiscard]] QCoro::Task<void> read();
    [[nodiscard]] QCoro::Task<void> command(QString name, Json arguments = Json::object());
    [[nodiscard]] QCoro::Task<void> approve(bool leaving);
    [[nodiscard]] QCoro::Task<void> setAutomatic(bool on);
    [[nodiscard]] QCoro::Task<void> pickQuiet();
    [[nodiscard]] QCoro::Task<void> readTerms(QString document);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The signature of the bytes by this phone's approval key, as base64url; none (and the message
    // line says why) without the key, or when signing failed or was cancelled.
    [[nodiscard]] QCoro::Task<std::optional<QString>> sign(QByteArray bytes, QString reason);
    // This phone as the controller holds it now (a kept approval certificate counts at once), and
    // whether it holds the approval key that the owner's decisions are signed with.
    std::shared_ptr<const head_link::ShellState> currentPhone() const;
    bool holdsOwnerKey() const;
    void setMessage(std::optional<QString> message);
    void rebuild();
    QWidget* buildCard();
    QWidget* buildRelease(const UpdateRelease& release);

    person::SectionContext m_context;
    std::shared_ptr<UpdatesBackend> m_updates;
    QPointer<person::TarvoController> m_controller;
    bool m_owner;
    bool m_subscribed = false;
    std::optional<UpdateStatus> m_status;
    bool m_busy = false;
    std::optional<QString> m_message;
    int m_reads = 0;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};

} // namespace tarvo::head_admin
