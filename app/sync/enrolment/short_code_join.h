#pragma once

#include "core/error.h"
#include "sync/enrolment/enrolment.h"
#include "sync/transport/frame_channel.h"
#include "sync/enrolment/join_code.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace tarvo::sync {

// The one failure of joinWithCode.
TARVO_DECLARE_ERROR(JoinRefused, Error)

// What a successful join hands over: the full enrolment code and the channel to the head, still
// open, on which enrolment goes on. The caller must close the channel.
struct JoinedHead {
    EnrolmentQr code;
    std::shared_ptr<FrameChannel> channel;
};

// The device's side of a short-code join over a relay channel dialled at the code's join point:
// SPAKE2 (side A) with the code's password, key confirmation, and the enrolment code sealed under
// the agreed key. On success the same channel is handed back, so that no frame the head sends
// after the offer is lost; on failure it is closed. Every failure is JoinRefused.
[[nodiscard]] QCoro::Task<JoinedHead> joinWithCode(std::shared_ptr<FrameChannel> relay, JoinCode code,
                                                   std::chrono::milliseconds frameTimeout = std::chrono::seconds(30));

} // namespace tarvo::sync
