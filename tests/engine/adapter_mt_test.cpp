#include "engine/adapter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <net/if.h>
#include <thread>

// Refreshes race with readers that copy records: every copy must be one whole
// record of one read, never a mix of two.
TEST(AdapterInventoryThreads, ReadersSeeWholeRecordsWhileRefreshing) {
    std::atomic<int> generation{0};
    auto reader = [&] {
        int g = generation.fetch_add(1);
        std::vector<tAdapter> out;
        for (int i = 0; i < 8; ++i) {
            tAdapter a;
            a.index = static_cast<uint64_t>(i + 1);
            a.name = "veth" + std::to_string(i);
            a.description = a.name;
            // Every list of one record carries the same generation number.
            std::string tag = std::to_string(g % 200);
            for (int k = 0; k < 1 + g % 5; ++k) a.addresses.push_back({"192.0.2." + tag, "255.255.255.0"});
            a.currentAddress = a.addresses.front().address;
            a.friendlyName = tag;
            out.push_back(a);
        }
        // Every third read loses veth7: its record must stay.
        if (g % 3 == 2) out.pop_back();
        return out;
    };
    Adapter inv(reader);
    inv.init();

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, lost{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (inv.count() != 8) ++lost;
                for (int p = 0; p < 8; ++p) {
                    tAdapter a;
                    if (!inv.GetAdapterAt(p, a)) {
                        ++lost;
                        continue;
                    }
                    std::string want = "192.0.2." + a.friendlyName;
                    if (a.currentAddress != want) ++torn;
                    for (const auto& c : a.addresses)
                        if (c.address != want) ++torn;
                }
                tAdapter byName;
                if (!inv.GetAdapter(byName, std::string("veth3"))) ++lost;
                inv.IsValid("veth3");
            }
        });
    std::thread refresher([&] {
        for (int i = 0; i < 300; ++i) inv.update();
    });
    refresher.join();
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(inv.count(), 8);
}
