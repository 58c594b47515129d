#pragma once

#include "head_link/head_link.h"
#include "head_link/shell_link.h"
#include "sync/crypto/signing.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head/test_call_server.h"
#include "testing/head/test_head.h"
#include "testing/head_link/link_head.h"

#include <memory>

namespace tarvo::testing {

// A company's head answering remote calls on loopback, and a person device enrolled with it
// ("phone-1", a member) holding a shell link to it: the way the back office reaches its head.
class LinkedHead {
public:
    LinkedHead();
    ~LinkedHead();
    LinkedHead(const LinkedHead&) = delete;
    LinkedHead& operator=(const LinkedHead&) = delete;

    LinkHead& head() { return m_head; }
    head_link::ShellLink* link() const { return m_link.get(); }
    const std::shared_ptr<head_link::ShellLink>& sharedLink() const { return m_link; }
    // Closes the shell link and lets its session end.
    void closeLink();

private:
    EnrolCompany m_company;
    TestDevice m_headDevice;
    LinkHead m_head;
    std::shared_ptr<sync::P256SoftwareKey> m_key;
    std::shared_ptr<head_link::ShellLink> m_link;
};

} // namespace tarvo::testing
