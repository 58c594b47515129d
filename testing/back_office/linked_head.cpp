/*
 * Builds an enrolled phone and its shell link to a test company's head without running an
 * enrolment exchange: the chain, anchor and secret are taken straight from the company object, and
 * the head's own address is filled in. Teardown goes through closeLink(), which may also be called
 * earlier.
 */
#include "testing/back_office/linked_head.h"

#include "testing/back_office/event_wait.h"
#include "testing/run_task.h"

namespace tarvo::testing {

LinkedHead::LinkedHead()
    : m_headDevice{std::make_shared<sync::P256SoftwareKey>(m_company.headKey()), m_company.headChain()},
      m_head(HeadSetup{m_headDevice, m_company.secret(), m_company.anchor()}),
      m_key(std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("phone-1"))))
{
    head_link::DeviceEnrolment enrolment{
        m_company.chainFor(QStringLiteral("phone-1"), m_key->publicKey(), sync::DeviceRole::Member, std::nullopt,
                           QStringLiteral("person-1")),
        m_company.anchor(),
        m_company.secret(),
        QStringList{m_head.address()},
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt};
    auto headLink = std::make_shared<head_link::HeadLink>(m_key, std::move(enrolment));
    // Calls carrying megabytes take a while in the sanitizer build on a busy machine.
    head_link::ShellLinkTimings timings;
    timings.callTimeout = std::chrono::minutes(3);
    m_link = std::make_shared<head_link::ShellLink>(headLink, [](const head_link::DeviceEnrolment&) {}, timings);
}

LinkedHead::~LinkedHead()
{
    // Members are destroyed only after this body, so the link closes while the head and the key
    // still exist.
    closeLink();
}

void LinkedHead::closeLink()
{
    // A second call ends here, so a test may close the link before the destructor does.
    if (!m_link)
        return;
    runTask(m_link->close());
    m_link.reset();
    // Lets the sessions on both ends finish.
    settle();
}

} // namespace tarvo::testing
