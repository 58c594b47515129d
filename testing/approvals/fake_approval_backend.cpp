/*
 * Answers approval calls from fields the test sets, without a head. Calls and commands go into one
 * list and then to the handler, while signing uses the software key and records its prompt
 * separately.
 */
#include "testing/approvals/fake_approval_backend.h"

#include "sync/transport/call_client.h"

namespace tarvo::testing {

QCoro::Task<Json> FakeApprovalBackend::call(QString name, Json arguments)
{
    // Recorded before the handler runs, so a call that the handler refuses by throwing is still in
    // the list.
    sent.append({name, arguments, false});
    co_return handler ? handler(name, arguments) : Json();
}

QCoro::Task<Json> FakeApprovalBackend::command(QString name, Json arguments)
{
    sent.append({name, arguments, true});
    co_return handler ? handler(name, arguments) : Json();
}

QCoro::Task<approvals::SignedDecision> FakeApprovalBackend::sign(approvals::ApprovalDecision decision, QString prompt)
{
    if (!approvalKey)
        throw StateError(QStringLiteral("This phone holds no approval key"));
    // Recorded before the refusal, so a declined prompt counts as shown, while a missing key
    // leaves no prompt at all.
    prompts.append(prompt);
    if (declinePrompt)
        throw Error(QStringLiteral("The user declined the key prompt"));
    auto signing = decision.sign(approvalKey, device);
    co_return co_await std::move(signing);
}

QCoro::Task<sync::ApprovalCertificate> FakeApprovalBackend::certify(sync::ApprovalCertificate certificate, QString prompt)
{
    if (!approvalKey)
        throw StateError(QStringLiteral("This phone holds no approval key"));
    prompts.append(prompt);
    if (declinePrompt)
        throw Error(QStringLiteral("The user declined the key prompt"));
    auto signing = certificate.signedBy(approvalKey);
    co_return co_await std::move(signing);
}

QCoro::Task<QHash<QString, QString>> FakeApprovalBackend::personNames()
{
    if (peopleRefused)
        throw sync::CallFailed(QStringLiteral("forbidden"), QStringLiteral("Only an owner or an admin may do this"));
    co_return QHash<QString, QString>(people);
}

QStringList FakeApprovalBackend::names() const
{
    QStringList out;
    // Calls and commands appear together in the order they were made, repeats included.
    for (const Sent& s : sent)
        out.append(s.name);
    return out;
}

} // namespace tarvo::testing

#include "moc_fake_approval_backend.cpp"
