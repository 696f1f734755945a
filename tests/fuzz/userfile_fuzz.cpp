// The user INI file and the stored user images in it: any file text is either
// refused or loaded; a loaded image writes back to the same image.
#include "fuzzworkdir.h"
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/pktuser.h"
#include "engine/protoabstract.h"

namespace {

// Two users; images are read field by field with the base layout.
class Packer : public ProtoAbstract {
public:
    Packer() : ProtoAbstract(8)
    {
        for (uint32_t id = 0; id < 2; ++id) {
            auto* u = new PktUser();
            u->id = id;
            users_.push_back(u);
        }
    }
    ~Packer() override { clearUsers(); }
    bool Start() override { return false; }
    bool StartBrige(PktUser*, const std::shared_ptr<DataSetLayer>&) override { return false; }
    void Stop() override {}
    void AddPktUser(const tDevSet*) override {}
};

std::string scratchFile()
{
    static std::string path = fuzzwork::file("users.ini");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The raw bytes as one user image.
    PktUser u;
    if (u.loadImage(data, size)) {
        std::vector<uint8_t> img = u.storeImage();
        PktUser back;
        if (!back.loadImage(img.data(), img.size()) || back.storeImage() != img) std::abort();
    }
    // The same bytes as a user INI file.
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    Packer p;
    p.LoadPacket(scratchFile());
    return 0;
}
