// The IGMP user's stored image and the reports a waiting query user is shown.
// The first byte picks which: an accepted image must write back to itself, and
// any frame is either refused or answers the query with a multicast group, which
// is kept beside the user's own group and does not replace it.
#include "fuzzworkdir.h"
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "protocols/igmppktlayer.h"
#include "wire/packet.h"

namespace {

void image(const uint8_t* data, size_t size)
{
    Igmp_User u;
    if (!u.loadImage(data, size)) return;
    std::vector<uint8_t> img = u.storeImage();
    Igmp_User again;
    if (!again.loadImage(img.data(), img.size())) std::abort();
    if (again.storeImage() != img) std::abort();
}

void frame(const uint8_t* data, size_t size)
{
    // One packer for the whole run: making one starts a thread.
    static IgmpPktLayer* layer = new IgmpPktLayer();
    Igmp_User u;
    u.step = 0x11;
    u.wait_reply = 1;
    u.state = PS_SEND;
    u.setGroupAddress(0);
    wire::Packet p(data, size);
    wire::Layer* first = p.firstLayer();
    if (!first || !layer->ParseLayer(&u, first)) return;
    if ((u.answered & 0xF0000000u) != 0xE0000000u || u.groupAddress() != 0 || u.state != PS_SUCCESS) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    if (data[0] & 1)
        frame(data + 1, size - 1);
    else
        image(data + 1, size - 1);
    return 0;
}
