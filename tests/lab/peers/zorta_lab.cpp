// zorta-lab: the lab of the lab tests, kept up for a person (scripts/lab.sh).
//   zorta-lab up DIR [scripted[:behaviour[:password]] | discovery | vm[:auth]]
//     builds the lab with the tests' own set-up code, writes DIR/lab.env once it is
//     ready, copies each peer's log to DIR/<peer>.log, and holds everything until
//     SIGTERM, SIGINT or SIGHUP; then every peer ends and the namespaces go.
//   zorta-lab clean
//     removes the namespaces of a lab whose keeper is gone (killed, crashed).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/dnsmasq.h"
#include "support/lab.h"
#include "support/netns.h"
#include "support/pppvm.h"
#include "support/snoopbridge.h"

namespace {

const char kBridge[] = "ztsnoop0";  // the snooping bridge of the peer side
const char kGroup[] = "239.1.2.3";  // the kernel host's group
const char kHostIp[] = "198.51.100.5";

struct Mode {
    std::string ppp = "scripted";  // scripted, discovery or vm
    std::string behaviour = "pap";  // the scripted concentrator's behaviour, or pppd's auth in the vm
    std::string password = "secret";
};

bool parseMode(const std::string& text, Mode& m, std::string& why)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string p; std::getline(in, p, ':');) parts.push_back(p);
    if (parts.empty()) parts.push_back("scripted");
    m.ppp = parts[0];
    if (m.ppp == "discovery") return parts.size() == 1 || (why = "discovery takes no options", false);
    if (m.ppp == "scripted") {
        if (parts.size() > 1) m.behaviour = parts[1];
        if (parts.size() > 2) m.password = parts[2];
        static const char* const known[] = {"plain", "mru-nak", "pap", "chap-md5", "mschapv1", "mschapv2", "echo",
                                            "terminate"};
        for (const char* k : known)
            if (m.behaviour == k) return true;
        why = "unknown behaviour '" + m.behaviour +
              "' (plain, mru-nak, pap, chap-md5, mschapv1, mschapv2, echo, terminate)";
        return false;
    }
    if (m.ppp == "vm") {
        if (parts.size() > 1) m.behaviour = parts[1];
        for (const char* k : {"pap", "chap", "mschap", "mschap-v2", "none"})
            if (m.behaviour == k) return true;
        why = "unknown auth '" + m.behaviour + "' (pap, chap, mschap, mschap-v2, none)";
        return false;
    }
    why = "--ppp takes scripted[:behaviour[:password]], discovery or vm[:auth], not '" + text + "'";
    return false;
}

volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

void writeFile(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(tmp.c_str(), path.c_str());
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "zorta-lab: %s\n", why.c_str());
    return 1;
}

int up(const std::string& dir, const Mode& mode)
{
    if (!lab::available(nullptr)) {
        std::string why;
        lab::available(&why);
        return fail(why);
    }
    ::mkdir(dir.c_str(), 0700);
    std::unique_ptr<lab::PppVm> vm;
    if (mode.ppp == "vm") {
        const std::string why = lab::PppVm::unavailable();
        if (!why.empty()) return fail(why);
    }

    // The operator's program gives its users their own addresses; the port's own is for ping and ip.
    lab::LabPair pair("hand");
    if (!pair.ok()) return fail(pair.error());
    const lab::LabInfo& info = pair.info();
    auto must = [&](const lab::NetNs& ns, const std::vector<std::string>& argv) {
        lab::RunResult r = ns.exec(argv, std::chrono::seconds(15));
        if (!r.ok()) throw std::runtime_error("set-up step failed in " + ns.name() + ": " + r.describe());
    };
    lab::NetNs host("hand-host");
    std::map<std::string, std::unique_ptr<lab::Process>> peers;
    try {
        if (!host.ok()) throw std::runtime_error(host.error());
        // The peer end moves into a snooping bridge that also answers queries, so the
        // kernel host's group stays listed; the peer's address goes to the bridge.
        must(pair.peer(), {"ip", "-4", "addr", "flush", "dev", info.peerIf});
        const std::string bridgeError = lab::makeSnoopingBridge(pair, kBridge);
        if (!bridgeError.empty()) throw std::runtime_error(bridgeError);
        must(pair.peer(), {"ip", "link", "set", kBridge, "type", "bridge", "mcast_querier", "1"});
        for (const char* a : {"198.51.100.2/24", "198.51.100.3/24", "198.51.100.4/24"})
            must(pair.peer(), {"ip", "-4", "addr", "add", a, "dev", kBridge});
        must(pair.peer(), {"ip", "link", "add", "zth0", "type", "veth", "peer", "name", "zth1", "netns", host.name()});
        must(pair.peer(), {"ip", "link", "set", "zth0", "master", kBridge});
        must(pair.peer(), {"ip", "link", "set", "zth0", "up"});
        must(host, {"ip", "-4", "addr", "add", std::string(kHostIp) + "/24", "dev", "zth1"});
        must(host, {"ip", "link", "set", "zth1", "up"});

        auto spawn = [&](const std::string& name, const lab::NetNs& ns, const std::vector<std::string>& argv) {
            std::string error;
            std::unique_ptr<lab::Process> p = ns.spawn(argv, {}, &error);
            if (!p) throw std::runtime_error(name + " did not start: " + error);
            peers[name] = std::move(p);
        };
        spawn("dnsmasq", pair.peer(), lab::DnsmasqPeer::command(lab::labServer(kBridge), dir + "/leases"));
        if (!peers["dnsmasq"]->waitForOutput("DHCP, IP range", lab::kPeerStartLimit))
            throw std::runtime_error("dnsmasq did not come up: " + peers["dnsmasq"]->output());
        spawn("udp-sink", pair.peer(),
              {"/usr/bin/python3", "-u", "-c",
               "import socket\n"
               "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
               "s.bind(('0.0.0.0', 9000))\n"
               "print('listening on UDP port 9000')\n"
               "while True:\n"
               "    data, src = s.recvfrom(65535)\n"
               "    print(src[0], src[1], data)\n"});
        spawn("igmp-host", host,
              {"/usr/bin/python3", "-u", "-c",
               "import socket, struct, sys, time\n"
               "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
               "s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,\n"
               "             struct.pack('4s4s', socket.inet_aton(sys.argv[1]), socket.inet_aton(sys.argv[2])))\n"
               "print('joined', sys.argv[1])\n"
               "while True:\n"
               "    time.sleep(3600)\n",
               kGroup, kHostIp});
        if (mode.ppp == "discovery") {
            spawn("pppoe-server", pair.peer(),
                  {"/usr/sbin/pppoe-server", "-F", "-I", kBridge, "-C", "zorta-lab", "-L", "198.51.100.2", "-R",
                   "198.51.100.100", "-N", "64"});
        } else if (mode.ppp == "scripted") {
            spawn("ppp-ac", pair.peer(),
                  {"/usr/bin/python3", "-u", std::string(ZORTA_SOURCE_DIR) + "/tests/lab/peers/ppp_ac.py", "--iface",
                   info.peerIf, "--behaviour", mode.behaviour, "--password", mode.password, "--timeout", "86400"});
        } else {
            // The machine's own bridge joins the snooping one through a veth of its own.
            must(pair.peer(), {"ip", "link", "add", "ztv0", "type", "veth", "peer", "name", "ztv1"});
            must(pair.peer(), {"ip", "link", "set", "ztv1", "master", kBridge});
            must(pair.peer(), {"ip", "link", "set", "ztv1", "up"});
            must(pair.peer(), {"ip", "link", "set", "ztv0", "up"});
            std::printf("lab: the PPP machine boots (software emulation, 10 s or more)\n");
            std::fflush(stdout);
            vm = std::make_unique<lab::PppVm>();
            if (!vm->boot(pair.peer(), "ztv0", dir + "/pppvm")) throw std::runtime_error(vm->error());
            lab::PppServerConfig ppp;
            ppp.auth = mode.behaviour == "none" ? "" : mode.behaviour;
            ppp.secrets = {{"alice", "secret"}};
            ppp.echoInterval = 10;
            if (!vm->startServer(ppp)) throw std::runtime_error(vm->error());
        }
        // Ready only once each scripted peer says so: a datagram or a PADI sent before
        // its socket is open would be lost (python3 starts slowly on a busy machine).
        const std::vector<std::pair<std::string, std::string>> readyLines = {
            {"udp-sink", "listening on UDP port 9000"}, {"igmp-host", "joined"}, {"ppp-ac", "ready"}};
        for (const auto& [name, line] : readyLines)
            if (peers.count(name) && !peers[name]->waitForOutput(line, lab::kPeerStartLimit))
                throw std::runtime_error(name + " did not come up: " + peers[name]->output());
    } catch (const std::exception& e) {
        return fail(e.what());
    }

    std::ostringstream env;
    env << "emu=" << info.emuNs << "\npeer=" << pair.peer().name() << "\nhost=" << host.name() << "\nport="
        << info.emuIf << "\nbridge=" << kBridge << "\nppp=" << mode.ppp << "\nbehaviour=" << mode.behaviour
        << "\npassword=" << mode.password << "\nkeeper=" << ::getpid() << "\n";
    for (const auto& p : peers) env << "pid." << p.first << "=" << p.second->pid() << "\n";
    writeFile(dir + "/lab.env", env.str());
    std::printf("lab ready\n");
    std::fflush(stdout);

    // Logs are copied out while the lab runs; a peer that ends is reported once.
    std::map<std::string, bool> ended;
    for (int tick = 0; !g_stop; ++tick) {
        for (auto& p : peers) {
            writeFile(dir + "/" + p.first + ".log", p.second->output());
            if (!p.second->running() && !ended[p.first]) {
                ended[p.first] = true;
                std::printf("lab: %s ended\n", p.first.c_str());
                std::fflush(stdout);
            }
        }
        if (vm && tick % 4 == 0) {
            writeFile(dir + "/ppp-vm-console.log", vm->console());
            writeFile(dir + "/pppd.log", vm->pppLog());
        }
        for (int i = 0; i < 5 && !g_stop; ++i) ::usleep(100 * 1000);
    }
    std::printf("lab: going down\n");
    std::fflush(stdout);
    for (auto& p : peers) {
        p.second->stop(SIGTERM, std::chrono::seconds(3));
        writeFile(dir + "/" + p.first + ".log", p.second->output());
    }
    if (vm) writeFile(dir + "/pppd.log", vm->pppLog());
    vm.reset();
    // Only its own description: a keeper that ends late must not take a newer lab's.
    std::ifstream described(dir + "/lab.env");
    std::stringstream text;
    text << described.rdbuf();
    if (text.str().find("\nkeeper=" + std::to_string(::getpid()) + "\n") != std::string::npos)
        ::unlink((dir + "/lab.env").c_str());
    return 0;  // the namespaces go with pair and host
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "clean" && argc == 2) {
        int n = lab::NetNs::removeStale();
        std::printf("zorta-lab: %d namespace(s) of ended labs removed\n", n);
        return 0;
    }
    if (cmd == "up" && (argc == 3 || argc == 4)) {
        Mode mode;
        std::string why;
        if (argc == 4 && !parseMode(argv[3], mode, why)) return fail(why);
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
        return up(argv[2], mode);
    }
    std::fprintf(stderr, "usage: zorta-lab up DIR [scripted[:behaviour[:password]]|discovery|vm[:auth]] | clean\n");
    return 2;
}
