#pragma once
// Where and how a project runs: the device strategy, a chassis login and a
// port identity. Plain values; texts are bounded, NUL-terminated UTF-8.

#include <string>

class tDevSet {
public:
    tDevSet();
    virtual ~tDevSet() = default;
    virtual bool checkSet(std::string& error) const;
    // False when the name had to be cut (on a character boundary).
    bool setName(char const* text);
    bool operator==(tDevSet const& o) const;
    bool operator!=(tDevSet const& o) const { return !(*this == o); }

    int total_devices = 1;
    int port_devices = 1;
    int total_blocks = 1;
    int port_blocks = 1;
    int block_mode = 0;  // 0 one device a block, 1 one network many devices, 2 many networks
    int role = 0;        // 0 host, 1 router
    char name[128];
    int max_time = 3;
    int send_inval = 300;  // ms
    int timeout = 3000;    // ms
    int user_count = 1;
    int couser_count = 1;
    int usloop = 0;  // stop mode; the engine reads its low byte
};

class tHostSet {
public:
    tHostSet();
    tHostSet(char const* address, char const* user, char const* password, int port);
    bool setAddress(char const* text);
    bool setUser(char const* text);
    bool setPassword(char const* text);
    bool operator==(tHostSet const& o) const;
    bool operator!=(tHostSet const& o) const { return !(*this == o); }

    char host[128];
    char user[64];
    char password[16];
    int port;
};

class tPortSet {
public:
    tPortSet();
    tPortSet(tHostSet const& host, int board, char const* adapter, char const* description);
    // Same chassis login and adapter name; the description is not compared.
    bool Equal(tHostSet const& host, std::string const& adapter,
               std::string const& description) const;
    bool setAdapter(char const* text);
    bool setDescription(char const* text);
    bool operator==(tPortSet const& o) const;
    bool operator!=(tPortSet const& o) const { return !(*this == o); }

    tHostSet host;
    int board;
    char adapter[128];
    char description[128];
};
