#pragma once

#include "embedding/binary_messenger.h"

#include <memory>

namespace tarvo::embedding {

// The messenger between the application and the native plug-ins of one process: the application
// end and the plug-ins' end. A message is handed to the other end's handler from the event loop,
// and its answer goes back the same way, so neither side ever runs inside the other's call.
// Everything runs on the thread of the application object.
class InProcessMessenger {
public:
    InProcessMessenger();
    ~InProcessMessenger();
    InProcessMessenger(const InProcessMessenger&) = delete;
    InProcessMessenger& operator=(const InProcessMessenger&) = delete;

    // The end the application's channels use.
    const BinaryMessenger* application() const;
    // The end the plug-ins' channels use (handed to them through their registrar).
    const BinaryMessenger* plugins() const;

    // The process's messenger, made on first use.
    static InProcessMessenger& instance();

private:
    struct State;
    class End;
    std::shared_ptr<State> m_state;
    std::unique_ptr<End> m_application;
    std::unique_ptr<End> m_plugins;
};

} // namespace tarvo::embedding
