// Authentication: PAP, or CHAP with MD5, MS-CHAPv1 or MS-CHAPv2, as LCP agreed.
#include "protocols/pppoepktlayer.h"
#include "protocols/ppplcplayer.h"
#include "protocols/pppoestage.h"

using pppoe::logger;
using pppoe::text;

bool PPPoEPktLayer::parseAuth(PppoE_User* u, const wire::PppLCPLayer& p)
{
    if (p.pppProtocol() != u->auth_protocol || u->phase == PppoE_User::PhaseDiscovery) return false;
    if (p.pppProtocol() == wire::PppProtoPap) {
        if (u->phase != PppoE_User::PhaseAuth || p.identifier() != u->auth_id) return false;
        u->outstanding = {};
        if (p.code() == wire::PapAuthenticateAck) {
            u->ppp_code = p.code();
            u->phase = PppoE_User::PhaseIpcp;
            return ReqIPCP(u);
        }
        if (p.code() == wire::PapAuthenticateNak) {
            std::string msg;
            p.readPapMessage(msg);
            u->ppp_code = p.code();
            fail(u, pppoe::withPeerText(pppoe::msg::kPapRefused, msg));
            return true;
        }
        return false;
    }
    switch (p.code()) {
    case wire::ChapChallenge:
        return ReplyCHAP(u, p);
    case wire::ChapSuccess:
        if (u->chap_answer.response.empty() || p.identifier() != u->chap_answer.identifier) return false;
        u->ppp_code = p.code();
        if (!chap::verifySuccess(u->chap_answer, p)) {
            fail(u, pppoe::msg::kNoProof);
            return true;
        }
        if (u->phase != PppoE_User::PhaseAuth) return true;  // a repeated Success
        u->phase = PppoE_User::PhaseIpcp;
        return ReqIPCP(u);
    case wire::ChapFailure: {
        if (u->chap_answer.response.empty() || p.identifier() != u->chap_answer.identifier) return false;
        u->ppp_code = p.code();
        std::string msg = p.messageText();
        chap::MsChapFailure f;
        if (u->chap_algorithm != chap::kMd5 && chap::parseMsChapFailure(msg, f))
            msg = "E=" + std::to_string(f.error) + " " + chap::msChapErrorText(f.error);
        fail(u, pppoe::withPeerText(pppoe::msg::kChapRefused, msg));
        return true;
    }
    default:
        return false;
    }
}

bool PPPoEPktLayer::ReqPAP(PppoE_User* u)
{
    u->auth_id = uint8_t(++u->identifier);
    wire::PppLCPLayer req = wire::PppLCPLayer::papRequest(u->auth_id, text(u->name, sizeof u->name),
                                                         text(u->password, sizeof u->password));
    queue(u, wire::PppProtoPap, req.bytes());
    expect(u, wire::PppProtoPap);
    return true;
}

bool PPPoEPktLayer::ReplyCHAP(PppoE_User* u, const wire::PppLCPLayer& challenge)
{
    if (u->auth_protocol != wire::PppProtoChap) return false;
    chap::Answer answer;
    std::string error;
    if (!chap::answerChallenge(challenge, u->chap_algorithm, text(u->name, sizeof u->name),
                               text(u->password, sizeof u->password), answer, &error)) {
        LOG_WARN(logger()) << "用户" << u->LogStr() << " CHAP: " << error;
        return false;
    }
    u->chap_answer = answer;
    queue(u, wire::PppProtoChap, answer.response);
    return true;
}

