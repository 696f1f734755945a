#!/usr/bin/python3
"""A scripted PPPoE access concentrator for the lab.

It answers discovery (PADO with an AC-Cookie and a Relay-Session-Id that the
PADR must echo, then PADS), and runs the PPP negotiation one way, named by
--behaviour:

  plain      LCP without authentication, then IPCP
  mru-nak    Nak the client's first MRU with 1400, Ack the next request
  pap        PAP with the expected --password
  chap-md5   CHAP with MD5 (RFC 1994)
  mschapv1   CHAP algorithm 0x80 (RFC 2433)
  mschapv2   CHAP algorithm 0x81 (RFC 2759), Success carries the S= proof
  echo       Echo-Requests of several identifiers once LCP is open
  terminate  Terminate-Request once LCP is open, then a PADT

IPCP: the server asks for its own address, Naks the client's 0.0.0.0 with
--grant and Acks it when asked for that. Every event is printed on a line of
its own ("ready" once listening); the test reads them.

--client MAC serves that client alone (several concentrators on one link, one
session each); --echo-interval S sends an Echo-Request every S seconds on an
open session and checks its reply.

A concentrator whose PPP side starts late: --drop-requests N leaves the
client's first N LCP Configure-Requests unanswered, and --request-interval S
sends our own LCP Configure-Request again every S seconds until LCP is open
(as pppd's restart timer does).
"""

import argparse
import hashlib
import os
import select
import struct
import sys
import time
import warnings

warnings.filterwarnings("ignore")

from scapy.all import conf  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

ETH_DISC, ETH_SESS = 0x8863, 0x8864
LCP, PAP, CHAP, IPCP = 0xC021, 0xC023, 0xC223, 0x8021
AC_NAME = b"zorta-ac"
SERVER_IP = bytes([198, 51, 100, 2])
MAGIC = 0x5A5A0001


def say(*words):
    print(" ".join(str(w) for w in words), flush=True)


# --- the hashes and ciphers of MS-CHAP, written out where Python lacks them ---

def md4(data):
    def f(x, y, z): return (x & y) | (~x & z)
    def g(x, y, z): return (x & y) | (x & z) | (y & z)
    def h(x, y, z): return x ^ y ^ z
    def rol(v, s): return ((v << s) | (v >> (32 - s))) & 0xFFFFFFFF
    msg = bytearray(data) + b"\x80"
    while len(msg) % 64 != 56:
        msg += b"\0"
    msg += struct.pack("<Q", (len(data) * 8) & 0xFFFFFFFFFFFFFFFF)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for off in range(0, len(msg), 64):
        x = struct.unpack("<16I", msg[off:off + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in (0, 4, 8, 12):
            a = rol((a + f(b, c, d) + x[i]) & 0xFFFFFFFF, 3)
            d = rol((d + f(a, b, c) + x[i + 1]) & 0xFFFFFFFF, 7)
            c = rol((c + f(d, a, b) + x[i + 2]) & 0xFFFFFFFF, 11)
            b = rol((b + f(c, d, a) + x[i + 3]) & 0xFFFFFFFF, 19)
        for i in (0, 1, 2, 3):
            a = rol((a + g(b, c, d) + x[i] + 0x5A827999) & 0xFFFFFFFF, 3)
            d = rol((d + g(a, b, c) + x[i + 4] + 0x5A827999) & 0xFFFFFFFF, 5)
            c = rol((c + g(d, a, b) + x[i + 8] + 0x5A827999) & 0xFFFFFFFF, 9)
            b = rol((b + g(c, d, a) + x[i + 12] + 0x5A827999) & 0xFFFFFFFF, 13)
        for i in (0, 2, 1, 3):
            a = rol((a + h(b, c, d) + x[i] + 0x6ED9EBA1) & 0xFFFFFFFF, 3)
            d = rol((d + h(a, b, c) + x[i + 8] + 0x6ED9EBA1) & 0xFFFFFFFF, 9)
            c = rol((c + h(d, a, b) + x[i + 4] + 0x6ED9EBA1) & 0xFFFFFFFF, 11)
            b = rol((b + h(c, d, a) + x[i + 12] + 0x6ED9EBA1) & 0xFFFFFFFF, 15)
        a, b, c, d = [(v + w) & 0xFFFFFFFF for v, w in ((a, aa), (b, bb), (c, cc), (d, dd))]
    return struct.pack("<4I", a, b, c, d)


def des(key7, block):
    bits = int.from_bytes(key7, "big")
    key8 = bytes(((bits >> (49 - 7 * i)) & 0x7F) << 1 for i in range(8))
    enc = Cipher(algorithms.TripleDES(key8), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


def nt_hash(password):
    return md4(password.encode("utf-16-le"))


def challenge_response(challenge8, pw_hash):
    z = pw_hash + b"\0" * 5
    return des(z[0:7], challenge8) + des(z[7:14], challenge8) + des(z[14:21], challenge8)


def challenge_hash(peer, auth, user):
    return hashlib.sha1(peer + auth + user.encode()).digest()[:8]


def authenticator_response(password, nt_response, peer, auth, user):
    magic1 = b"Magic server to client signing constant"
    magic2 = b"Pad to make it do more than one iteration"
    hh = md4(nt_hash(password))
    digest = hashlib.sha1(hh + nt_response + magic1).digest()
    digest = hashlib.sha1(digest + challenge_hash(peer, auth, user) + magic2).digest()
    return "S=" + digest.hex().upper()


# --- frames ---

def tlv_tags(data):
    tags, off = [], 0
    while off + 4 <= len(data):
        t, n = struct.unpack("!HH", data[off:off + 4])
        if off + 4 + n > len(data):
            break
        tags.append((t, data[off + 4:off + 4 + n]))
        off += 4 + n
    return tags


def control(code, ident, body=b""):
    return struct.pack("!BBH", code, ident, len(body) + 4) + body


def options(body):
    out, off = [], 0
    while off + 2 <= len(body):
        t, n = body[off], body[off + 1]
        if n < 2 or off + n > len(body):
            break
        out.append((t, body[off + 2:off + n]))
        off += n
    return out


class Concentrator:
    def __init__(self, args):
        self.args = args
        self.sock = conf.L2socket(iface=args.iface)
        self.mac = bytes.fromhex(open("/sys/class/net/%s/address" % args.iface).read().strip().replace(":", ""))
        self.sid = 0x2A00 + os.getpid() % 200
        self.cookie = os.urandom(16)
        self.relay = b"\x01\x02\x03\x04"
        self.client = None
        self.only = bytes.fromhex(args.client.replace(":", "")) if args.client else None
        self.next_echo = None
        self.echo_ident = 0
        self.reset_ppp()

    def reset_ppp(self):
        self.our_acked = self.their_acked = self.lcp_open = False
        self.ipcp_ours = self.ipcp_theirs = False
        self.naked_mru = False
        self.client_magic = None
        self.echoes = {}
        self.challenge = None
        self.authed = False
        self.next_lcp_req = None
        self.dropped = 0

    def send(self, ethertype, payload):
        self.sock.send(self.client + self.mac + struct.pack("!H", ethertype) + payload)

    def disc(self, code, sid, tags):
        body = b"".join(struct.pack("!HH", t, len(v)) + v for t, v in tags)
        self.send(ETH_DISC, struct.pack("!BBHH", 0x11, code, sid, len(body)) + body)

    def ppp(self, proto, packet):
        body = struct.pack("!H", proto) + packet
        self.send(ETH_SESS, struct.pack("!BBHH", 0x11, 0, self.sid, len(body)) + body)

    def auth_option(self):
        b = self.args.behaviour
        if b == "pap":
            return b"\x03\x04\xc0\x23"
        algorithm = {"chap-md5": 5, "mschapv1": 0x80, "mschapv2": 0x81}.get(b)
        return bytes([3, 5, 0xC2, 0x23, algorithm]) if algorithm else b""

    def lcp_request(self):
        opts = b"\x01\x04\x05\xd4" + self.auth_option() + b"\x05\x06" + struct.pack("!I", MAGIC)
        self.ppp(LCP, control(1, 0x01, opts))
        if self.args.request_interval:
            self.next_lcp_req = time.time() + self.args.request_interval

    def run(self):
        say("ready")
        end = time.time() + self.args.timeout
        while time.time() < end:
            if self.args.echo_interval or self.args.request_interval:
                self.keepalive()
                self.request_again()
                if not select.select([self.sock], [], [], 0.2)[0]:
                    continue
            frame = self.sock.recv_raw()[1] if hasattr(self.sock, "recv_raw") else None
            if frame is None:
                p = self.sock.recv()
                frame = bytes(p) if p is not None else None
            if not frame or len(frame) < 20 or frame[6:12] == self.mac:
                continue
            if self.only is not None and frame[6:12] != self.only:
                continue
            ethertype = struct.unpack("!H", frame[12:14])[0]
            if ethertype == ETH_DISC:
                self.discovery(frame)
            elif ethertype == ETH_SESS and self.client == frame[6:12]:
                ver, code, sid, length = struct.unpack("!BBHH", frame[14:20])
                if ver != 0x11 or code != 0 or sid != self.sid:
                    say("bad-session-header", hex(ver), code, sid)
                    continue
                body = frame[20:20 + length]
                if len(body) < 6:
                    continue
                proto = struct.unpack("!H", body[:2])[0]
                packet = body[2:]
                plen = struct.unpack("!H", packet[2:4])[0]
                if plen < 4 or plen > len(packet):
                    say("bad-ppp-length")
                    continue
                self.session(proto, packet[:plen])

    def request_again(self):
        if self.next_lcp_req is None or self.lcp_open or time.time() < self.next_lcp_req:
            return
        say("lcp-req-again")
        self.lcp_request()

    def keepalive(self):
        if not self.args.echo_interval or not (self.ipcp_ours and self.ipcp_theirs):
            self.next_echo = None
            return
        now = time.time()
        if self.next_echo is None:
            self.next_echo = now + self.args.echo_interval
        if now < self.next_echo:
            return
        self.next_echo = now + self.args.echo_interval
        if self.echoes:
            say("echo-lost", *sorted(self.echoes))
            self.echoes = {}
        self.echo_ident = (self.echo_ident + 1) % 256
        data = os.urandom(4)
        self.echoes[self.echo_ident] = data
        self.ppp(LCP, control(9, self.echo_ident, struct.pack("!I", MAGIC) + data))

    def discovery(self, frame):
        ver, code, sid, length = struct.unpack("!BBHH", frame[14:20])
        if ver != 0x11:
            say("bad-version", hex(ver))
            return
        tags = tlv_tags(frame[20:20 + length])
        kinds = [t for t, _ in tags]
        host = [v for t, v in tags if t == 0x0103]
        service = [v for t, v in tags if t == 0x0101]
        if code == 0x09:
            say("padi", "tags=%d" % len(tags), "host-uniq=%d" % kinds.count(0x0103),
                "service-name=%d" % kinds.count(0x0101))
            self.client = frame[6:12]
            self.reset_ppp()
            reply = [(0x0102, AC_NAME), (0x0101, service[0] if service else b""), (0x0104, self.cookie),
                     (0x0110, self.relay)]
            if host:
                reply.append((0x0103, host[0]))
            self.disc(0x07, 0, reply)
        elif code == 0x19 and frame[6:12] == self.client and frame[0:6] == self.mac:
            cookies = [v for t, v in tags if t == 0x0104]
            relays = [v for t, v in tags if t == 0x0110]
            ok = cookies == [self.cookie] and relays == [self.relay] and kinds.count(0x0103) <= 1 \
                and kinds.count(0x0101) == 1
            say("padr", "cookie=" + ("ok" if ok else "bad"), "tags=%d" % len(tags))
            if not ok:
                self.disc(0x65, 0, [(0x0203, b"bad cookie")])
                return
            reply = [(0x0101, service[0] if service else b"")] + ([(0x0103, host[0])] if host else [])
            self.disc(0x65, self.sid, reply)
            say("pads", self.sid)
            self.lcp_request()
        elif code == 0xA7:
            say("padt-from-client", sid)

    def session(self, proto, p):
        code, ident = p[0], p[1]
        body = p[4:]
        if proto == LCP:
            self.lcp(code, ident, body, p)
        elif proto == PAP and self.args.behaviour == "pap" and code == 1:
            n = body[0]
            user, pn = body[1:1 + n], body[1 + n]
            pw = body[2 + n:2 + n + pn]
            ok = pw == self.args.password.encode()
            say("pap", user.decode(errors="replace"), "auth-" + ("ok" if ok else "bad"))
            msg = b"welcome" if ok else b"wrong password"
            self.ppp(PAP, control(2 if ok else 3, ident, bytes([len(msg)]) + msg))
            if ok:
                self.after_auth()
        elif proto == CHAP and code == 2 and self.challenge is not None:
            self.chap_response(ident, body)
        elif proto == IPCP:
            self.ipcp(code, ident, body)
        else:
            say("unexpected", hex(proto), code)

    def lcp(self, code, ident, body, packet):
        if code == 1:
            if self.dropped < self.args.drop_requests:
                self.dropped += 1
                say("lcp-req-dropped", self.dropped)
                return
            opts = options(body)
            say("lcp-req", body.hex())
            mru = [v for t, v in opts if t == 1]
            if self.args.behaviour == "mru-nak" and not self.naked_mru:
                self.naked_mru = True
                say("nak-mru")
                self.ppp(LCP, control(3, ident, b"\x01\x04\x05\x78"))
                return
            if self.args.behaviour == "mru-nak" and mru != [b"\x05\x78"]:
                say("mru-not-taken", body.hex())
            magic = [v for t, v in opts if t == 5]
            self.client_magic = magic[0] if magic else None
            self.ppp(LCP, control(2, ident, body))
            self.their_acked = True
        elif code == 2 and ident == 0x01:
            self.our_acked = True
        elif code in (3, 4):
            say("lcp-client-" + ("nak" if code == 3 else "reject"), body.hex())
            return
        elif code == 10:
            expect = self.echoes.pop(ident, None)
            ok = expect is not None and self.client_magic is not None and body[:4] == self.client_magic \
                and body[4:] == expect
            say("echo-" + ("ok" if ok else "bad"), ident)
            if not self.echoes and not self.args.echo_interval:
                self.after_lcp()
            return
        elif code == 6:
            say("tack", ident)
            self.disc(0xA7, self.sid, [(0x0203, b"terminated")])
            say("padt")
            return
        else:
            say("lcp-other", code)
            return
        if self.our_acked and self.their_acked and not self.lcp_open:
            self.lcp_open = True
            say("lcp-open")
            b = self.args.behaviour
            if b == "echo":
                for i, ident in enumerate((0x01, 0x55, 0xF0)):
                    data = bytes([0xE0 + i]) * 6
                    self.echoes[ident] = data
                    self.ppp(LCP, control(9, ident, struct.pack("!I", MAGIC) + data))
            elif b == "terminate":
                self.ppp(LCP, control(5, 0x77, b"bye"))
            else:
                self.after_lcp()

    def after_lcp(self):
        b = self.args.behaviour
        if b in ("chap-md5", "mschapv1", "mschapv2"):
            self.challenge = os.urandom(8 if b == "mschapv1" else 16)
            self.ppp(CHAP, control(1, 0x31, bytes([len(self.challenge)]) + self.challenge + AC_NAME))
        elif b != "pap":
            self.after_auth()

    def chap_response(self, ident, body):
        n = body[0]
        value, name = body[1:1 + n], body[1 + n:].decode(errors="replace")
        pw = self.args.password
        b = self.args.behaviour
        proof = b""
        if ident != 0x31:
            ok = False
        elif b == "chap-md5":
            ok = n == 16 and value == hashlib.md5(bytes([ident]) + pw.encode() + self.challenge).digest()
        elif b == "mschapv1":
            ok = n == 49 and value[48] == 1 and value[24:48] == challenge_response(self.challenge, nt_hash(pw))
        else:
            peer, nt = value[0:16], value[24:48]
            ok = n == 49 and nt == challenge_response(challenge_hash(peer, self.challenge, name), nt_hash(pw))
            if ok:
                proof = authenticator_response(pw, nt, peer, self.challenge, name).encode() + b" M=welcome"
        say("chap", b, name, "size=%d" % n, "auth-" + ("ok" if ok else "bad"))
        if ok:
            self.ppp(CHAP, control(3, ident, proof or b"welcome"))
            self.after_auth()
        else:
            self.ppp(CHAP, control(4, ident, b"E=691 R=0 V=3" if b.startswith("ms") else b"denied"))

    def after_auth(self):
        if self.authed:
            return
        self.authed = True
        self.ppp(IPCP, control(1, 0x01, b"\x03\x06" + SERVER_IP))

    def ipcp(self, code, ident, body):
        if code == 1:
            grant = bytes(int(x) for x in self.args.grant.split("."))
            addr = [v for t, v in options(body) if t == 3]
            if addr != [grant]:
                say("ipcp-nak", ".".join(str(x) for x in addr[0]) if addr else "none")
                self.ppp(IPCP, control(3, ident, b"\x03\x06" + grant))
                return
            self.ppp(IPCP, control(2, ident, body))
            self.ipcp_theirs = True
            say("ipcp-granted", self.args.grant)
        elif code == 2 and ident == 0x01:
            self.ipcp_ours = True
            if body != b"\x03\x06" + SERVER_IP:
                say("ipcp-ack-changed", body.hex())
        else:
            say("ipcp-other", code)
            return
        if self.ipcp_ours and self.ipcp_theirs:
            say("ipcp-open")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--iface", required=True)
    ap.add_argument("--behaviour", required=True,
                    choices=["plain", "mru-nak", "pap", "chap-md5", "mschapv1", "mschapv2", "echo", "terminate"])
    ap.add_argument("--password", default="secret")
    ap.add_argument("--grant", default="198.51.100.77")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--client", help="serve only this client MAC")
    ap.add_argument("--echo-interval", type=float, default=0, help="seconds between Echo-Requests on an open session")
    ap.add_argument("--drop-requests", type=int, default=0, help="leave the client's first N LCP requests unanswered")
    ap.add_argument("--request-interval", type=float, default=0,
                    help="seconds between our LCP requests until LCP is open (0: one request)")
    Concentrator(ap.parse_args()).run()


if __name__ == "__main__":
    main()
