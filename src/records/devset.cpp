#include "records/devset.h"

#include <cstring>

#include "records/textutil.h"

using records::copyText;

tDevSet::tDevSet() { copyText(name, sizeof name, "Device"); }

bool tDevSet::checkSet(std::string&) const { return true; }

bool tDevSet::setName(char const* text) { return copyText(name, sizeof name, text); }

bool tDevSet::operator==(tDevSet const& o) const {
    return total_devices == o.total_devices && port_devices == o.port_devices &&
           total_blocks == o.total_blocks && port_blocks == o.port_blocks &&
           block_mode == o.block_mode && role == o.role &&
           std::strncmp(name, o.name, sizeof name) == 0 && max_time == o.max_time &&
           send_inval == o.send_inval && timeout == o.timeout && user_count == o.user_count &&
           couser_count == o.couser_count && usloop == o.usloop;
}

tHostSet::tHostSet() : port(0) {
    std::memset(host, 0, sizeof host);
    std::memset(user, 0, sizeof user);
    std::memset(password, 0, sizeof password);
}

tHostSet::tHostSet(char const* address, char const* userName, char const* pass, int portNo)
    : tHostSet() {
    setAddress(address);
    setUser(userName);
    setPassword(pass);
    port = portNo;
}

bool tHostSet::setAddress(char const* text) { return copyText(host, sizeof host, text); }
bool tHostSet::setUser(char const* text) { return copyText(user, sizeof user, text); }
bool tHostSet::setPassword(char const* text) { return copyText(password, sizeof password, text); }

bool tHostSet::operator==(tHostSet const& o) const {
    return std::strncmp(host, o.host, sizeof host) == 0 &&
           std::strncmp(user, o.user, sizeof user) == 0 &&
           std::strncmp(password, o.password, sizeof password) == 0 && port == o.port;
}

tPortSet::tPortSet() : board(0) {
    std::memset(adapter, 0, sizeof adapter);
    std::memset(description, 0, sizeof description);
}

tPortSet::tPortSet(tHostSet const& h, int b, char const* a, char const* d) : host(h), board(b) {
    copyText(adapter, sizeof adapter, a);
    copyText(description, sizeof description, d);
}

bool tPortSet::setAdapter(char const* text) { return copyText(adapter, sizeof adapter, text); }
bool tPortSet::setDescription(char const* text) {
    return copyText(description, sizeof description, text);
}

bool tPortSet::Equal(tHostSet const& h, std::string const& a, std::string const&) const {
    return std::strncmp(host.host, h.host, sizeof host.host) == 0 &&
           std::strncmp(host.password, h.password, sizeof host.password) == 0 &&
           std::strncmp(host.user, h.user, sizeof host.user) == 0 && host.port == h.port &&
           a == std::string(adapter, records::boundedLength(adapter, sizeof adapter));
}

bool tPortSet::operator==(tPortSet const& o) const {
    return host == o.host && board == o.board &&
           std::strncmp(adapter, o.adapter, sizeof adapter) == 0 &&
           std::strncmp(description, o.description, sizeof description) == 0;
}
