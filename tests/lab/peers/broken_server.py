#!/usr/bin/python3
"""A server whose replies are malformed, for the lab.

--kind dhcp: answers a DISCOVER with a good OFFER, and each REQUEST with two
ACKs that a client must drop: one whose lease-time option is 1 byte long, one
whose subnet-mask option runs past the end of the message. It never sends a
good ACK.

--kind dhcp-short: answers a DISCOVER with an OFFER cut to 100 bytes (short of
the 240 of its BOOTP header and cookie), then a good OFFER, and each REQUEST
with an ACK cut to 100 bytes. It never sends a whole ACK.

--kind pppoe: answers each PADI with two PADOs that a client must drop: one
whose AC-Name tag runs past the payload, one whose PPPoE length says more than
the frame holds. It never sends a good PADO.

Every frame sent and every request seen is printed on a line of its own
("ready" once listening); the test reads them.
"""

import argparse
import struct
import time
import warnings

warnings.filterwarnings("ignore")

from scapy.all import conf, Ether, IP, UDP, Raw  # noqa: E402

SERVER_IP = "198.51.100.2"
OFFERED = "198.51.100.150"
COOKIE = b"\x63\x82\x53\x63"


def say(*words):
    print(" ".join(str(w) for w in words), flush=True)


def ip4(text):
    return bytes(int(x) for x in text.split("."))


def dhcp_options(data):
    out, off = {}, 0
    while off < len(data):
        code = data[off]
        if code == 255:
            break
        if code == 0:
            off += 1
            continue
        if off + 2 > len(data) or off + 2 + data[off + 1] > len(data):
            break
        out[code] = data[off + 2:off + 2 + data[off + 1]]
        off += 2 + data[off + 1]
    return out


class Server:
    def __init__(self, args):
        self.args = args
        self.sock = conf.L2socket(iface=args.iface)
        self.mac = bytes.fromhex(open("/sys/class/net/%s/address" % args.iface).read().strip().replace(":", ""))

    def frames(self):
        end = time.time() + self.args.timeout
        while time.time() < end:
            p = self.sock.recv()
            frame = bytes(p) if p is not None else b""
            if len(frame) >= 14 and frame[6:12] != self.mac:
                yield frame

    # DHCP: a BOOTREPLY to the request's xid and chaddr with the options as they
    # stand, cut to its first `keep` bytes when given.
    def bootreply(self, request, options, keep=None):
        xid, chaddr = request[4:8], request[28:44]
        bootp = struct.pack("!BBBB", 2, 1, 6, 0) + xid + b"\0" * 8 + ip4(OFFERED) + ip4(SERVER_IP) + b"\0" * 4
        bootp += chaddr + b"\0" * 192 + COOKIE + options
        if keep is not None:
            bootp = bootp[:keep]
        frame = Ether(src=self.mac, dst="ff:ff:ff:ff:ff:ff") / IP(src=SERVER_IP, dst="255.255.255.255") / \
            UDP(sport=67, dport=68) / Raw(bootp)
        self.sock.send(frame)

    def dhcp(self):
        server_id = bytes([54, 4]) + ip4(SERVER_IP)
        offer = bytes([53, 1, 2]) + server_id + bytes([51, 4, 0, 0, 0x0e, 0x10]) + bytes([1, 4, 255, 255, 255, 0, 255])
        ack = bytes([53, 1, 5]) + server_id
        # What a DISCOVER (1) and a REQUEST (3) are answered with: options, bytes kept, name.
        answers = {
            "dhcp": {1: [(offer, None, "offer")],
                     3: [(ack + bytes([51, 1, 9, 255]), None, "ack-lease-of-1-byte"),
                         (ack + bytes([1, 4, 255, 255]), None, "ack-mask-past-the-end")]},
            "dhcp-short": {1: [(offer, 100, "offer-of-100-bytes"), (offer, None, "offer")],
                           3: [(ack + bytes([51, 4, 0, 0, 0x0e, 0x10, 255]), 100, "ack-of-100-bytes")]},
        }[self.args.kind]
        for frame in self.frames():
            if frame[12:14] != b"\x08\x00" or len(frame) < 14 + 20 + 8 + 240:
                continue
            ihl = (frame[14] & 0x0F) * 4
            udp = frame[14 + ihl:]
            if udp[2:4] != b"\x00\x43":
                continue
            bootp = udp[8:]
            if bootp[0] != 1 or bootp[236:240] != COOKIE:
                continue
            kind = dhcp_options(bootp[240:]).get(53, b"\0")[0]
            if kind not in answers:
                say("dhcp-other", kind)
                continue
            say({1: "discover", 3: "request"}[kind])
            for options, keep, name in answers[kind]:
                self.bootreply(bootp, options, keep)
                say(name)

    # PPPoE: discovery frames to the sender, the header's length given as it stands.
    def discovery(self, client, code, payload, length):
        frame = client + self.mac + b"\x88\x63" + struct.pack("!BBHH", 0x11, code, 0, length) + payload
        self.sock.send(frame + b"\0" * max(0, 60 - len(frame)))

    def pppoe(self):
        for frame in self.frames():
            if frame[12:14] != b"\x88\x63":
                continue
            code = frame[15]
            if code == 0x09:
                client = frame[6:12]
                length = struct.unpack("!H", frame[18:20])[0]
                tags, off, host = frame[20:20 + length], 0, b""
                while off + 4 <= len(tags):
                    t, n = struct.unpack("!HH", tags[off:off + 4])
                    if t == 0x0103:
                        host = tags[off:off + 4 + n]
                    off += 4 + n
                say("padi")
                overrun = host + struct.pack("!HH", 0x0102, 64) + b"ac"
                self.discovery(client, 0x07, overrun, len(overrun))
                say("pado-tag-past-the-payload")
                good = host + struct.pack("!HH", 0x0102, 2) + b"ac"
                self.discovery(client, 0x07, good, len(good) + 200)
                say("pado-length-past-the-frame")
            elif code == 0x19:
                say("padr")
            else:
                say("pppoe-other", code)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--iface", required=True)
    ap.add_argument("--kind", required=True, choices=["dhcp", "dhcp-short", "pppoe"])
    ap.add_argument("--timeout", type=float, default=60)
    args = ap.parse_args()
    server = Server(args)
    say("ready")
    server.pppoe() if args.kind == "pppoe" else server.dhcp()


if __name__ == "__main__":
    main()
