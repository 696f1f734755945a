#pragma once
// Echo requests sent from a lab namespace without a ping tool.
#include <string>
#include <vector>

namespace labping {

// Echo requests from the kernel's raw socket (no ping tool needed), each answered
// before the next goes.
inline std::vector<std::string> pingCommand(const std::string& dst, int count)
{
    return {"/usr/bin/python3", "-c",
            "import socket, struct, sys, time\n"
            "def csum(b):\n"
            "    s = sum(struct.unpack('!%dH' % (len(b) // 2), b))\n"
            "    s = (s >> 16) + (s & 0xffff)\n"
            "    return ~(s + (s >> 16)) & 0xffff\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)\n"
            "s.settimeout(3)\n"
            "for seq in range(1, int(sys.argv[2]) + 1):\n"
            "    body = struct.pack('!HH', 0x5a7a, seq) + b'capture!'\n"
            "    s.sendto(struct.pack('!BBH', 8, 0, csum(b'\\x08\\x00\\x00\\x00' + body)) + body,"
            " (sys.argv[1], 0))\n"
            "    while s.recvfrom(2048)[0][20] != 0:\n"
            "        pass\n"
            "    time.sleep(0.1)\n",
            dst, std::to_string(count)};
}

}  // namespace labping
