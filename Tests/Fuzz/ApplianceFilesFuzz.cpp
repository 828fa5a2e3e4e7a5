// The readers of the appliance's identification and version files: the
// product-information block and the version cache built from one file of
// the input's bytes, in a temporary root of the recording appliance
// services. The block must stay within 4096 bytes and add up to 0.
#include "PavoProductInfo.h"
#include "PlatformInfo.h"
#include "SimPavoAppliance.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One temporary root for the whole run, removed at exit.
    static SimPavoTempRoot* s_poRoot = [] {
        auto* root = new SimPavoTempRoot;
        root->MakeFolder("/etc/device");
        root->MakeFolder("/rw/firmware");
        atexit([] { delete s_poRoot; });
        return root;
    }();
    const char* const files[] = {"/etc/device/info1.gg", "/rw/firmware/info1.gg"};
    for (const char* file : files)
    {
        FILE* out = fopen(s_poRoot->Path(file).c_str(), "wb");
        if (out == nullptr)
            return 0;
        fwrite(data, 1, size, out);
        fclose(out);
    }

    uint8_t block[PavoProductInfo::sc_uiBlockSize];
    uint32_t blockSize = 0;
    if (!PavoProductInfo::BuildBlock(block, blockSize) || blockSize > sizeof(block) || blockSize < 11)
        __builtin_trap();
    uint8_t sum = 0;
    for (uint32_t i = 0; i < blockSize; ++i)
        sum = static_cast<uint8_t>(sum + block[i]);
    if (sum != 0 || block[blockSize - 3] != 'T' || block[blockSize - 2] != 'T')
        __builtin_trap();

    PlatformInfo info;
    char version[64];
    pavoPlatformInfo_GetCompleteVersion(&info, version, sizeof(version));
    if (version[63] != '\0' && __builtin_strlen(version) > 63)
        __builtin_trap();
    return 0;
}
