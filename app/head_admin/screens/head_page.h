#pragma once

#include "core/json.h"
#include "head_admin/head_backend.h"
#include "head_admin/head_status.h"
#include "person/person_config.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
class ScrollColumn;
} // namespace tarvo::ui

namespace tarvo::head_admin {

class UpdatesCard;

// The label of the head page's section on the home screen, in the current language.
QString headSectionLabel();

// The state of the company head this device is linked to: company, HQ or branch head, security
// warnings, changes waiting for the owner, enrolling tills and branch heads (the code as a QR
// code, to copy, and its join link), the devices with revoking, backups, the relay, and on the HQ
// head the update card, the company secret and the owner's root jobs. Every change is a signed
// command; the page loads when first shown, after each successful command and on refresh (the
// bar's button or F5), keeping what it showed while a load runs.
//
// The page reaches the head through the HeadBackend of the context's scope, and its update card
// through the UpdatesBackend there.
class HeadPage : public QWidget {
    Q_OBJECT
public:
    explicit HeadPage(const person::SectionContext& context, QWidget* parent = nullptr);

    // "loading", "failed" or "loaded".
    QString state() const { return m_state; }
    const std::optional<HeadOverview>& overview() const { return m_overview; }
    std::optional<QString> message() const { return m_message; }
    std::optional<QString> enrolmentCode() const { return m_code; }
    bool isBusy() const { return m_busy; }
    int loads() const { return m_loadsDone; }
    ui::AppBar* appBar() const { return m_bar; }
    // The update card, once the page has shown an HQ head.
    UpdatesCard* updatesCard() const { return m_updates; }
    // A control or row of the page by its object name; null when not shown.
    QWidget* control(const QString& name) const;

    // Starts a new load; the latest load started is the one that shows.
    void reload();
    // Runs a head command as the page's controls do.
    [[nodiscard]] QCoro::Task<void> command(QString name, Json arguments = Json::object());
    // The relay dialog, then "head.setRelay" with the text as typed.
    [[nodiscard]] QCoro::Task<void> editRelay();

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] QCoro::Task<void> load(quint64 generation);
    void showLoaded();
    void showFailure(std::exception_ptr failure);
    void rebuild();
    QWidget* buildRows();
    void addCommandRow(QVBoxLayout* column, const QString& icon, const QString& title, const QString& subtitle,
                       const QString& name, const QString& method, const Json& arguments);

    person::SectionContext m_context;
    std::shared_ptr<HeadBackend> m_head;
    bool m_owner;
    bool m_started = false;
    QString m_state = QStringLiteral("loading");
    std::optional<HeadOverview> m_overview;
    std::optional<QString> m_code;
    std::optional<QString> m_message;
    bool m_busy = false;
    quint64 m_generation = 0;
    int m_loadsDone = 0;

    ui::AppBar* m_bar;
    QStackedLayout* m_stack;
    QWidget* m_loading;
    QWidget* m_failure;
    ui::ScrollColumn* m_list;
    QWidget* m_rows = nullptr;
    UpdatesCard* m_updates = nullptr;
    QWidget* m_backupCopy = nullptr;
};

} // namespace tarvo::head_admin
