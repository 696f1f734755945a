#include "protocols/pppoesession.h"

const char* cpStateName(CpState state)
{
    switch (state) {
    case CpState::Initial: return "Initial";
    case CpState::Starting: return "Starting";
    case CpState::Closed: return "Closed";
    case CpState::Stopped: return "Stopped";
    case CpState::Closing: return "Closing";
    case CpState::Stopping: return "Stopping";
    case CpState::ReqSent: return "Req-Sent";
    case CpState::AckRcvd: return "Ack-Rcvd";
    case CpState::AckSent: return "Ack-Sent";
    case CpState::Opened: return "Opened";
    }
    return "?";
}

// The negotiating states are the pair (ours acknowledged, theirs acknowledged):
// Req-Sent (or Initial) neither, Ack-Rcvd ours, Ack-Sent theirs, Opened both.
namespace {
CpState negotiating(bool ours, bool theirs)
{
    if (ours) return theirs ? CpState::Opened : CpState::AckRcvd;
    return theirs ? CpState::AckSent : CpState::ReqSent;
}
}  // namespace

void ControlProtocol::requestSent()
{
    state = negotiating(false, theirsAcked());
}

void ControlProtocol::ackReceived()
{
    state = negotiating(true, theirsAcked());
}

void ControlProtocol::answering()
{
    // Before our own request the protocol stays Initial.
    if (state != CpState::Initial) state = negotiating(oursAcked(), false);
}

void ControlProtocol::ackSent()
{
    state = negotiating(oursAcked(), true);
}

void PppOutbox::push(uint16_t protocol, std::vector<uint8_t> bytes)
{
    if (payload.empty()) {
        ppp_protocol = protocol;
        payload = std::move(bytes);
    } else {
        queued.push_back({protocol, std::move(bytes)});
    }
}

bool PppOutbox::next()
{
    if (queued.empty()) {
        payload.clear();
        return false;
    }
    ppp_protocol = queued.front().protocol;
    payload = std::move(queued.front().bytes);
    queued.pop_front();
    return true;
}

void PppOutbox::drop()
{
    payload.clear();
    queued.clear();
    in_flight = false;
}
