// A monitor's DDC bytes through a video output's refresh: the EDID read, the
// monitor information and the mode list built from it, then every mode and
// the preferred one.
#include "OsServices.h"
#include "XDevEncoderDummy.h"
#include "XI2c.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoOut.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// A DDC bus that answers reads from the fuzz input (zero past its end).
class FuzzDdc : public XI2c
{
public:
    FuzzDdc(const uint8_t* data, size_t size) : XI2c("FuzzDdc", 100000), m_aucData(data, data + size) {}
    LStatus Open(unsigned int& session, unsigned int, unsigned int) override
    {
        session = 1;
        return LStatus_OK;
    }
    LStatus Close(unsigned int) override { return LStatus_OK; }
    LStatus Write(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char const*, unsigned int) override
    {
        return LStatus_OK;
    }
    LStatus Read(unsigned int, unsigned int, unsigned int, unsigned int subAddress, unsigned char* data,
                 unsigned int count) override
    {
        for (unsigned int i = 0; i < count; ++i)
            data[i] = subAddress + i < m_aucData.size() ? m_aucData[subAddress + i] : 0;
        return LStatus_OK;
    }

private:
    std::vector<uint8_t> m_aucData;
};

class FuzzEncoder : public XDevEncoderDummy
{
public:
    explicit FuzzEncoder(XI2c* bus) { SetDdcBus(bus); }
};

} // namespace

// Refused EDIDs and the output's missing devices are reported; keep the run quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OsServices::SetMsgLevel(0, 0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pucData, size_t uiSize)
{
    if (uiSize > 256)
        return 0;
    XServicesCore core(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    XServices services(&core, nullptr, nullptr, nullptr);
    FuzzDdc ddc(pucData, uiSize);
    FuzzEncoder encoder(&ddc);
    XVideoOut out(services, 0, "FuzzOut");
    out.AddEncoder(&encoder);
    const LVideo_SignalType type = static_cast<LVideo_SignalType>(1);
    out.UpdateInformation(type);
    XVideoOut::CModeMgr& modes = out.GetModeMgr();
    uint32_t sum = 0;
    for (unsigned int i = 0; const CLVidParamMode* mode = modes.GetMode(nullptr, i); ++i)
        sum += mode->m_oTiming.GetHorizontalActive() + mode->m_uiFlags;
    if (const CLVidParamMode* preferred = modes.GetPreferredMode(nullptr))
        sum += preferred->m_oTiming.GetVerticalActive();
    if (const CLVidParamMode* preferred = modes.GetPreferredMode(&type))
        sum += preferred->m_oTiming.GetVerticalActive();
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
