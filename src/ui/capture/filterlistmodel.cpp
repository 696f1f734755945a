#include "ui/capture/filterlistmodel.h"

namespace {

// Protocol names first, then the other words and phrases alphabetically; "clnp" and "l1"
// belong to both groups and are listed in each.
const QStringList libpcap_primitives_ = {
    "ether proto", "ip", "ip6", "arp", "rarp", "atalk", "aarp", "decnet", "iso", "stp", "ipx",
    "netbeui", "moprc", "mopdl", "tcp", "udp", "icmp", "clnp", "esis", "isis", "l1", "l2", "iih",
    "lsp", "snp", "csnp", "psnp", "action", "clnp", "decnet dst", "decnet host", "decnet src",
    "dir", "dst host", "dst net", "dst port", "dst portrange", "ether broadcast", "ether dst",
    "ether host", "ether multicast", "ether src", "gateway", "greater", "host", "ifname",
    "ip broadcast", "ip multicast", "ip proto", "ip protochain", "ip6 multicast", "ip6 proto",
    "ip6 protochain", "iso proto", "l1", "lat", "less", "mpls", "net", "on", "port", "portrange",
    "reason", "rnr", "rset", "rulenum", "ruleset", "src host", "src net", "src port",
    "src portrange", "srnr", "subrulenum", "subtype", "type", "vlan", "wlan addr1", "wlan addr2",
    "wlan addr3", "wlan addr4", "wlan ra", "wlan ta",
};

}  // namespace

QStringList FilterListModel::getModelList()
{
    return libpcap_primitives_;
}
