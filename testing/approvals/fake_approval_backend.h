#pragma once

#include "approvals/backend.h"
#include "sync/crypto/signing.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::testing {

// The approval port as a test sets it up: who the device is, what the head answers, and an
// approval key (a software key) or none. Keeps every call, command and signing prompt.
class FakeApprovalBackend final : public approvals::ApprovalBackend {
    Q_OBJECT
public:
    struct Sent {
        QString name;
        Json arguments;
        bool isCommand = false;
    };
    // Answers a call or command; throw sync::CallFailed to refuse. Unset: answers null.
    using Handler = std::function<Json(const QString& name, const Json& arguments)>;

    QCoro::Task<Json> call(QString name, Json arguments = Json::object()) override;
    QCoro::Task<Json> command(QString name, Json arguments) override;
    QCoro::Task<approvals::SignedDecision> sign(approvals::ApprovalDecision decision, QString prompt) override;
    QCoro::Task<sync::ApprovalCertificate> certify(sync::ApprovalCertificate certificate, QString prompt) override;

    QString me() const override { return person; }
    QString deviceId() const override { return device; }
    sync::TrustAnchor anchor() const override { return trustAnchor; }
    bool canConfigure() const override { return owner; }
    bool isOwner() const override { return owner; }
    bool holdsApprovalKey() const override { return approvalKey != nullptr; }
    // `people`, or the head's refusal when `peopleRefused`.
    QCoro::Task<QHash<QString, QString>> personNames() override;

    // Tells the screens that the head changed something.
    void notify(const QSet<QString>& topics = {}) { Q_EMIT changes(topics); }

    QStringList names() const;

    QString person = QStringLiteral("person-1");
    QString device = QStringLiteral("phone-1");
    sync::TrustAnchor trustAnchor;
    bool owner = false;
    std::shared_ptr<sync::P256SoftwareKey> approvalKey; // none: holds no approval key
    bool declinePrompt = false;                          // the user says no to the key prompt
    QHash<QString, QString> people;
    bool peopleRefused = false;
    Handler handler;
    QList<Sent> sent;
    QStringList prompts;
};

} // namespace tarvo::testing
