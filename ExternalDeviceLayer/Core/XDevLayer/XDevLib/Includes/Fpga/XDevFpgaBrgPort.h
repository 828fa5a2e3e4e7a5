// One port of the FPGA bridge: one direction of video or audio between the
// chip's FPGA port and board memory. Its register block lies in the bridge
// FPGA's I2C map (2-byte register numbers) from the register base given by
// board construction; it owns up to three streams, one per plane of the
// buffer it moves. A master-mode port takes its memory layout from the buffer,
// a slave port is told a stream id per plane by its user.
//
//   port.Disable();
//   port.InitStreams(buffer, timing, nullptr, rect, 0, LVideo_SubfieldMode_1);
//   port.EnableInterrupt(port.ComputeIntMask(planes), XDevFpgaBrgPort::eIntSyncType0, 1);
//   port.Enable();
//   port.EnableStreams(planes);
#pragma once

#include "CMArray.h"
#include "CMMap.h"
#include "CMString.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"
#include "XDevFpgaBrgPortStream.h"
#include "XI2cDev.h"

class XBuffer;
class XDevFpga;
class XI2c;

class XDevFpgaBrgPort : public XDev
{
public:
    // Interrupt synchronisation kind (bit 7 of the interrupt register).
    enum EIntSyncType : unsigned int
    {
        eIntSyncType0 = 0,
        eIntSyncType1 = 1,
    };

    // A chip FPGA-port descriptor slot.
    enum EDescriptorIndex : unsigned int
    {
        eDescriptorIndex0 = 0,
        eDescriptorIndex1,
        eDescriptorIndex2,
        eDescriptorIndex3,
        eDescriptorIndex4,
        eDescriptorIndex5,
        eDescriptorIndex6,
        eDescriptorIndex7,
        eDescriptorIndex8,
        eDescriptorIndex9,
        eDescriptorIndex10,
        eDescriptorIndex11,
        eDescriptorIndex12,
        eDescriptorIndex13,
        eDescriptorIndex14,
        eDescriptorIndex15,
        eDescriptorIndex16,
        eDescriptorIndex17,
    };

    // The two descriptor slots of one memory-buffer id.
    struct SDescriptorInfo
    {
        unsigned int m_uiMemBufId;
        EDescriptorIndex m_eFirst;
        EDescriptorIndex m_eSecond;
    };

    typedef CMArray<EDescriptorIndex, EDescriptorIndex const&> CDescriptorArray;

    // Port registers, relative to the register base.
    static constexpr unsigned int sc_uiRegValidity = 0;
    static constexpr unsigned int sc_uiRegConfig = 2;
    static constexpr unsigned int sc_uiRegControl = 3;
    static constexpr unsigned int sc_uiRegInterrupt = 4;
    static constexpr unsigned int sc_uiRegStreams = 5;
    static constexpr unsigned int sc_uiRegMasterZero0 = 0x70; // 2 bytes
    static constexpr unsigned int sc_uiRegMasterZero1 = 0x72; // 2 bytes
    static constexpr unsigned int sc_uiRegMasterSrfLoc = 0x74;

    static constexpr unsigned char sc_ucConfigError = 0x20;
    static constexpr unsigned char sc_ucConfigMaster = 0x80;
    static constexpr unsigned char sc_ucCtrlTrigDelayMask = 0x07;
    static constexpr unsigned char sc_ucCtrlInterlaced = 0x10;
    static constexpr unsigned char sc_ucCtrlEnable = 0x80;

    static constexpr unsigned int sc_uiMaxStreams = 3;
    static constexpr unsigned int sc_uiMaxDescriptorIndex = 17;

    // Reads the validity and configuration bytes and creates the streams; the
    // port is invalid, without streams, when a read fails.
    XDevFpgaBrgPort(XDevFpga const& fpga, unsigned int portIndex, unsigned int masterIndex, XI2c& bus,
                    unsigned int i2cAddress, unsigned int registerBase);
    ~XDevFpgaBrgPort() override;

    // From the configuration byte read at construction.
    unsigned int GetBrgPortMode() const { return (m_ucConfig >> 7) & 1u; }
    unsigned int GetBrgPortDir() const { return (m_ucConfig >> 6) & 1u; }
    unsigned int GetBrgPortType() const { return m_ucConfig & 7u; }

    unsigned int GetStreamValidityStatus(unsigned int stream) const;
    XDevFpgaBrgPortStream* GetStreamCfg(unsigned int stream);
    unsigned int GetStreamCount() const { return m_uiStreamCount; }

    unsigned int GetPortIndex() const { return m_uiPortIndex; }
    unsigned int GetMasterIndex() const { return m_uiMasterIndex; }
    unsigned int GetRegisterBase() const { return m_uiRegisterBase; }

    int IsEnable();
    int IsStatusOk() const;
    LStatus Enable();
    LStatus Disable();

    LStatus EnableInterrupt(unsigned char mask, EIntSyncType sync, int enable);
    unsigned int ComputeIntMask(unsigned int streamCount) const;
    LStatus SetTrigDelay(unsigned int lines, unsigned int& applied);

    int GetSrfDescPair(SDescriptorInfo& info) const;
    int GetSrfDescPair(unsigned int memBufId, EDescriptorIndex& first, EDescriptorIndex& second) const;
    int GetSrfDescPair(unsigned int memBufId, CDescriptorArray& slots) const;

    LStatus SetMasterModeCfg(XBuffer const& buffer);
    // alignment: non-zero rounds line lengths up to 128 bytes instead of 8.
    LStatus InitStreams(XBuffer const& buffer, tagLVideo_VidParam const& timing, unsigned char const* streamIds,
                        tagLRECT32& rect, int alignment, LVideo_SubfieldMode subfieldMode);
    LStatus InitLinearStreams(XBuffer const& buffer, unsigned char const* streamIds, unsigned short lineBytes);
    LStatus SetStreamsArbitration(XBuffer const& buffer);
    LStatus EnableStreams(unsigned int count);

    CMString GetState();
    void DisplayStatus();

    // Fixed at construction; board construction and the audio engines read it.
    unsigned int m_uiMasterIndex;

private:
    XDevFpgaBrgPortStream* FindStream(unsigned int stream) const;
    // Runs step on streams count - 1 down to 0; a missing stream or a failed
    // step ends the run.
    LStatus StepStreams(unsigned int count, LStatus (XDevFpgaBrgPortStream::*step)());

    [[maybe_unused]] XDevFpga const* m_poFpga;
    unsigned int m_uiPortIndex;
    unsigned int m_uiRegisterBase;
    XI2cDev* m_poI2cDev;
    unsigned char m_ucValidity;
    unsigned char m_ucConfig;
    CMMap<unsigned int, XDevFpgaBrgPortStream*> m_oStreams;
    unsigned int m_uiStreamCount;
};
