/*
 * Answers enrolment and status queries from the values given at construction, both through
 * registration(), so the two agree and a terminal built with a state other than active keeps it
 * after enroll().
 */
#include "pos/device_registry.h"

namespace tarvo::pos {

ImmediateDeviceRegistry::ImmediateDeviceRegistry(QString terminalId, QString terminalCode, QString terminalName,
                                                 PosDeviceState state)
    : m_terminalId(std::move(terminalId)), m_terminalCode(std::move(terminalCode)),
      m_terminalName(std::move(terminalName)), m_state(state)
{
}

PosDeviceRegistration ImmediateDeviceRegistry::registration() const
{
    return PosDeviceRegistration{m_state, m_terminalId, m_terminalCode, m_terminalName};
}

QCoro::Task<PosDeviceRegistration> ImmediateDeviceRegistry::enroll()
{
    co_return registration();
}

QCoro::Task<std::optional<PosDeviceRegistration>> ImmediateDeviceRegistry::current()
{
    co_return registration();
}

} // namespace tarvo::pos
