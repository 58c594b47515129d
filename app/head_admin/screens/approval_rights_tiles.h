#pragma once

#include "head_admin/approval_rights.h"
#include "person/person_config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tarvo::ui {
class AppButton;
class AppCard;
class ListTile;
} // namespace tarvo::ui

namespace tarvo::person {
class TarvoController;
}

namespace tarvo::head_admin {


// The phone page's tile for a device that neither approves nor is the owner's: it asks the company
// for approval rights with a new approval key, shows that key's fingerprint (worked out here, so
// the owner can compare it with the one the owner's phone shows), and keeps the approval
// certificate as soon as the head holds one for this device (read when first shown and on every
// "approval" notice).
class AskToApproveTile : public QWidget {
    Q_OBJECT
public:
    explicit AskToApproveTile(const person::SectionContext& context, QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    bool hasAsked() const { return m_askedKey.has_value(); }
    // The fingerprint of the key asked with, while asked.
    std::optional<QString> fingerprint() const;
    std::optional<QString> errorText() const { return m_error; }
    ui::ListTile* tile() const { return m_tile; }
    // Null once asked, and on a device that cannot keep an approval key.
    ui::AppButton* askButton() const { return m_ask; }
    // True once it is known that no approval key can live on this device: the tile then says so
    // and where requests are decided, and offers no button.
    bool cannotHoldKey() const { return m_noKeyStore; }

    // The button's action.
    [[nodiscard]] QCoro::Task<void> ask();
    // Keeps the head's approval certificate for this device, when it has one.
    [[nodiscard]] QCoro::Task<void> collect();
    // Asks the platform whether an approval key can live here at all.
    [[nodiscard]] QCoro::Task<void> checkAbility();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    person::SectionContext m_context;
    QPointer<person::TarvoController> m_controller;
    bool m_subscribed = false;
    bool m_busy = false;
    bool m_noKeyStore = false;
    std::optional<QByteArray> m_askedKey;
    std::optional<QString> m_error;
    ui::ListTile* m_tile;
    ui::AppButton* m_ask = nullptr;
};

// The owner's card of branch heads that asked to join the company: per ask its label, branch and
// key fingerprint (worked out here from the key that would be certified, never the head's own
// figure), with "Decline" and "Certify". Certifying asks first, then signs the branch head's
// certificate with the device key and the proof of presence with the owner's approval key.
// Nothing shows while no branch head asks. The asks are read when first shown, on every "heads"
// notice and after every decline and certification.
class BranchHeadsCard : public QWidget {
    Q_OBJECT
public:
    explicit BranchHeadsCard(const person::SectionContext& context, QWidget* parent = nullptr);

    const QList<BranchHeadAsk>& asks() const { return m_asks; }
    bool isBusy() const { return m_busy; }
    // The rows' buttons, in the asks' order.
    QList<ui::AppButton*> certifyButtons() const;
    QList<ui::AppButton*> declineButtons() const;
    // The fingerprint each row shows; empty for a key that is no P-256 point.
    QStringList shownFingerprints() const;

    [[nodiscard]] QCoro::Task<void> read();
    [[nodiscard]] QCoro::Task<void> decline(BranchHeadAsk ask);
    [[nodiscard]] QCoro::Task<void> certify(BranchHeadAsk ask);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void setBusy(bool busy);

    person::SectionContext m_context;
    bool m_subscribed = false;
    bool m_busy = false;
    QList<BranchHeadAsk> m_asks;
    QVBoxLayout* m_layout;
    ui::AppCard* m_card = nullptr;
};

} // namespace tarvo::head_admin
