#pragma once

#include "person/tarvo_controller.h"
#include "core/container.h"
#include "core/json.h"
#include "head_link/shell_link.h"
#include "head_link/shell_state.h"
#include "person/person_config.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class AppButton;
class AppCard;
class AppText;
class ListTile;
} // namespace tarvo::ui

namespace tarvo::person {


// The tile that tells whether the head can be reached now, following the link's connection
// events: "Connected to the head" (or "… via relay"), or "Can't reach the head" with "Try again",
// which asks the link to connect now.
class ConnectionTile : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionTile(std::shared_ptr<head_link::ShellLink> link, QWidget* parent = nullptr);

    bool isOnline() const { return m_online; }
    ui::ListTile* tile() const { return m_tile; }
    // Null while online.
    ui::AppButton* retryButton() const { return m_retry; }

signals:
    // "Try again" opened a connection.
    void reconnected();

private:
    void show(bool online);
    [[nodiscard]] QCoro::Task<void> retry();

    std::shared_ptr<head_link::ShellLink> m_link;
    bool m_online = false;
    ui::ListTile* m_tile;
    ui::AppButton* m_retry = nullptr;
};

// The page "This phone": how this device stands towards its head and company (reachability, the
// company's name, the role and whether it approves, the device id), the entries to browser sign-in
// codes, the owner's company settings (tiles other packages supply), the report access log, and
// leaving the company or following a company move.
class PhonePage : public QWidget {
    Q_OBJECT
public:
    PhonePage(const SectionContext& context, QWidget* parent = nullptr);

    ui::AppBar* appBar() const { return m_bar; }
    QString title() const;
    ConnectionTile* connectionTile() const { return m_connection; }
    // The tiles by object name ("phone-role", "phone-browser", "phone-leave" ...); null when not shown.
    QWidget* tile(const QString& name) const;

    // "Re-enrol" on the company-move card and "Leave the company": each asks first.
    [[nodiscard]] QCoro::Task<void> reenrol();
    [[nodiscard]] QCoro::Task<void> leaveCompany();

    // The role's name as the role tile shows it.
    static QString roleText(sync::DeviceRole role);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addTile(QWidget* tile);
    void addSlot(int slot);
    [[nodiscard]] QCoro::Task<void> readName();
    [[nodiscard]] QCoro::Task<void> leaveAfterAsking(QString title, QString text, QString confirm);
    void push(QWidget* page);

    SectionContext m_context;
    QPointer<TarvoController> m_controller;
    bool m_askedName = false;
    ui::AppBar* m_bar;
    QVBoxLayout* m_column;
    ConnectionTile* m_connection;
};

// The report access log: who viewed reports or exported data, and from which device, as the head
// lists it ("audit.access", asked once when the page is first shown).
class AccessLogPage : public QWidget {
    Q_OBJECT
public:
    explicit AccessLogPage(std::shared_ptr<head_link::ShellLink> link, QWidget* parent = nullptr);

    // What an entry's tile shows: its label, then the actor, " · " and the local date of "at".
    struct Line {
        QString title;
        QString subtitle;
    };
    // None for an entry without a valid time (it is left out).
    static std::optional<Line> lineOf(const Json& entry);

    // "loading", "empty", "list" or "failed".
    QString state() const { return m_state; }
    QWidget* body() const { return m_body; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] QCoro::Task<void> load();
    void showBody(QWidget* body, const QString& state);

    std::shared_ptr<head_link::ShellLink> m_link;
    bool m_asked = false;
    QString m_state = QStringLiteral("loading");
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
};

} // namespace tarvo::person
