// The board-construction object of the Kv5 chip family (device ids 0x0550 to
// 0x055F of the chip's vendor, any subsystem id).
//
//   XContextConstructKv5 prototype;              // no board-description image
//   XContextConstruct* clone = prototype.CreateClone();
//   clone->BuildCoreContext(context);            // 0: full core
//   clone->BuildDevices(context);                // once the device services exist
//   delete clone;
//
// The image constructor keeps its own copy of a board-description image, which
// a core build then uses in place of the serial flash's. The core build turns
// the image into the context's serial flash, board record, management
// controllers, core initialisation, reference counter, chip pins, I2C buses,
// board FPGAs and their clients and the power-management microcontroller; the
// maps below remember, by board-description id, what it built, for the device
// build. The device build refuses until the core build completed.
//
// Not thread-safe: one board's creating thread uses its clone.
#pragma once

#include <cstdint>

#include "CMMap.h"
#include "XContextConstruct.h"
#include "XDev.h"
#include "XPins10.h"

class XIoPin;
class XI2c;
class XDevFpga;
class XDevFpgaIoMngt;
class XDevIoAccessExpFpga;
class XDevIoAccessExpPCA6408;
class XDevIoAccess;
class XDevEeprom;
class XVideoIn;
class XVideoOut;
class XAudioIn;
class XAudioOut;
class XDevPixClock;
class XDevDecoder;
class XDevDecoderAdv7619;
class XEdidOverrideCtrl;
class CMString;
struct tagLBoard_ConnectorInfo;
class XDevEncoder;

class XContextConstructKv5 : public XContextConstruct
{
public:
    // Device/vendor word of the family with bits 16-19 (low device-id nibble) cleared.
    static constexpr uint32_t sc_uiDeviceVendorMask = 0xFFF0FFFFu;
    static constexpr uint32_t sc_uiDeviceVendor = (0x0550u << 16) | VLN_PCI_VENDOR_ID;

    // A description element's name: up to 32 characters, not always terminated.
    static CMString ElementName(const char (&name)[32]);

    struct XI2cInfoTag
    {
        uint32_t uiType; // 1 software, 2 hardware master, 3 hardware dual mode, 4 FPGA gateway
        XI2c* poI2c;     // the traced wrapper registered with the context
        uint32_t bHardwareI2c;
    };
    struct SInOutElem
    {
        void* poVideo; // XVideoOut (flag 1) or XVideoIn (flag 2)
        void* poAudio; // XAudioOut (flag 4) or XAudioIn (flag 8)
        uint32_t uiFlags;
    };
    typedef CMMap<uint32_t, XIoPin*, uint32_t const&, XIoPin* const&> CIoPinMap;
    typedef CMMap<uint32_t, XI2cInfoTag, uint32_t const&, XI2cInfoTag const&> CI2cInfoMap;
    typedef CMMap<uint32_t, XDev*, uint32_t const&, XDev* const&> CDeviceMap;
    typedef CMMap<uint32_t, SInOutElem, uint32_t const&, SInOutElem const&> CInOutMap;
    typedef CMMap<uint32_t, XDevFpgaIoMngt*, uint32_t const&, XDevFpgaIoMngt* const&> CFpgaIoMngtMap;

    XContextConstructKv5();
    // Copies size bytes of the image; a null image or size 0 gives no image.
    XContextConstructKv5(uint32_t size, const uint8_t* image);
    ~XContextConstructKv5() override;

    LStatus BuildCoreContext(XContext& context) override;
    LStatus BuildDevices(XContext& context) override;
    int IsSupported(uint32_t deviceVendor, uint32_t subsystem) override;
    // A clone never inherits the prototype's image.
    XContextConstruct* CreateClone() override;

    // Typed lookup of the device built for an I2C-device element id: 1 with
    // out set when it has that type; 0 with out untouched when absent, or
    // after an assertion report when it has another type.
    template <class T>
    static int GetXDevTypeFromMap(const CDeviceMap& map, uint32_t id, XDev::EType type, T*& out)
    {
        XDev* device = nullptr;
        if (!map.Lookup(id, device) || device == nullptr)
            return 0;
        if (!ReportTypeMismatch(device->GetType() == type))
            return 0;
        out = static_cast<T*>(device);
        return 1;
    }
    // The same over this object's map; null when there is none.
    XDev* GetXDevTypeFromMap(uint32_t id, XDev::EType type) const;
    // Interrupt options of an FPGA's bridge and ports.
    void GetA1OptSupport(XContext& context, XDevFpga& fpga, int& portOption, int& bridgeOption);

    // Input-module directory of an IpKvm FPGA: module headers from register
    // 0x4080 on, a type byte and a subtype byte each, the next header at the
    // module's size from the lookup table.
    enum EFpgaIoModType : uint32_t
    {
        eFpgaIoModTypeVideoIn = 0,
        eFpgaIoModType1 = 1,
        eFpgaIoModType2 = 2,
        eFpgaIoModType3 = 3,
    };
    enum EFpgaIoVideoInSubType : uint32_t
    {
        eFpgaIoVideoInSubType0 = 0,
        eFpgaIoVideoInSubTypeDp12 = 1,     // DisplayPort 1.2 receiver inside the FPGA
        eFpgaIoVideoInSubTypeStdp4020 = 2, // STDP4020 receiver feeding the FPGA
        eFpgaIoVideoInSubType3 = 3,
    };
    struct SFpgaIoModSize
    {
        uint32_t uiType;
        uint32_t uiSubType;
        uint32_t uiSize; // bytes
    };
    static constexpr unsigned int sc_uiFpgaIoModFirstBase = 0x4080;
    static const SFpgaIoModSize msc_aoFpgaIoModSizeLookup[11];
    // Register base, type and subtype of module n of the FPGA's directory
    // (read over bus at address); an FPGA with the old bridge model has no
    // directory and gives (n + 128) << 7, type 0, subtype 0. 1, or 0 when a
    // read fails or a header is not in the lookup table.
    template <class TSubType>
    static int GetFpgaIoData(const XDevFpga& fpga, XI2c& bus, unsigned int address, unsigned int n, uint32_t& base,
                             EFpgaIoModType& type, TSubType& subtype);

    const CIoPinMap& GetIoPinMap() const { return m_oIoPinMap; }
    const CI2cInfoMap& GetI2cInfoMap() const { return m_oI2cInfoMap; }
    const CDeviceMap& GetDeviceMap() const { return m_oDeviceMap; }
    const CInOutMap& GetInOutMap() const { return m_oInOutMap; }

    const uint8_t* GetPins() const { return m_pui8Pins; }
    uint32_t GetPinsSize() const { return m_uiPinsSize; }
    int IsCoreContextBuilt() const { return m_bCoreContextBuilt; }

    XContextConstructKv5(const XContextConstructKv5&) = delete;
    XContextConstructKv5& operator=(const XContextConstructKv5&) = delete;

protected:
    // Builders of the core; nonzero for success, 0 after an assertion report.
    int BuildI2cBus(XDevIoAccess& ioAccess, XContext& context);
    int BuildMiscIo(XDevIoAccess& ioAccess, XContext& context);
    int BuildFpga(XContext& context);
    int BuildFpgaClient(XContext& context, XDevFpga& fpga, XI2c& bus, unsigned int i2cAddress,
                        const uint8_t* calibration);
    int BuildFpgaTessaro(XContext& context);
    int BuildFpgaI2cBuses(XContext& context);
    int BuildPmcMicroController(XContext& context);

    // Builders of the device stage, in their calling order; nonzero for
    // success, 0 after an assertion report.
    int BuildFpgaIo(XContext& context);
    int BuildMiscIoFpga(uint32_t deviceId, XDevIoAccessExpFpga& expander, XContext& context);
    int BuildIoExp(XContext& context);
    int BuildMiscIoExp(uint32_t deviceId, XDevIoAccessExpPCA6408& expander, XContext& context);
    int BuildSplitter(XContext& context);
    int BuildFpgaPort(XContext& context);
    int BuildIoMngt(XContext& context);
    int BuildFpgaBridge(XContext& context);
    int BuildVideoOut(XContext& context);
    // Companions of BuildVideoOut; nonzero for success, 0 after an assertion
    // report. The FPGA encoder of an output and its DisplayPort transmitter:
    int BuildEncoder(XContext& context, unsigned int portAddress, XI2c* portBus, const tagPins10Maps& map,
                     CIoPinMap& pins, CI2cInfoMap& buses, XVideoOut& output);
    int BuildDP501Encoder(XContext& context, const tagPins10Maps& map, CI2cInfoMap& buses, CIoPinMap& pins,
                          const tagPins10DeviceI2c& element, XDevFpga& fpga, XVideoOut& output,
                          XDevEncoder*& encoder);
    // The board clock a map element names (shared by every user of its id);
    // 1 with clock left null when no I2C device has that id.
    int BuildFpgaPixClock(CI2cInfoMap& buses, XContext& context, XDevFpga& fpga, XI2c& fpgaBus,
                          unsigned int fpgaAddress, XDevPixClock*& clock, const tagPins10Maps& map, int clockSelect);
    // The dev-kit board's external pixel clock: the bus it answers on, else
    // null. The Brisa one: the clock when its probe answers, else null; new
    // and unregistered.
    XI2c* ProbeFpgaPixClockExtDevKit();
    XDevPixClock* BuildFpgaPixClockExtBrisa(XContext& context);
    // The raw bus (inside its trace wrapper) of that name, or null after an
    // assertion report.
    XI2c* FindRawBus(const char* name) const;
    // 1 when a device answers a one-byte read of register 0 on the raw bus
    // (100000 Hz, 20000 ms session).
    static int ProbeRawBus(XI2c& bus, unsigned int address);
    int BuildVideoIn(XContext& context, CIoPinMap& pins, CI2cInfoMap& buses);
    int BuildAudioOut(XContext& context);
    int BuildAudioIn(XContext& context, CIoPinMap& pins, CI2cInfoMap& buses);
    // The audio builders' pieces: the FPGA element and bus of a port element
    // and the chip in front of an FPGA audio decoder; 1, or 0 after an
    // assertion report. Their board clocks are BuildFpgaPixClock's.
    int GetAudioFpgaElement(const tagPins10DeviceI2c& port, tagPins10DeviceI2c& fpgaElement, XI2c*& fpgaBus) const;
    int BuildAudioFrontDecoder(XContext& context, const tagPins10Maps& map, const tagPins10DeviceI2c& device,
                               CIoPinMap& pins, CI2cInfoMap& buses, XAudioIn& input, XDevDecoder& fpgaDecoder);
    int BuildConnector(XContext& context, CIoPinMap& pins, CI2cInfoMap& buses);
    LStatus BuildClockGenLumettaUHD(XContext& context);
    // The FPGA firmware check ahead of the device stage: 1 when every board
    // FPGA can be driven, else 0 after its message.
    int CheckFpgaFirmware(XContext& context);
    // The port element (kind 4) a map element names, with its FPGA; 0 after
    // an assertion report.
    int GetPortElement(const tagPins10Maps& map, tagPins10DeviceI2c& port, XDevFpga*& fpga) const;
    // The calibration element of a chip FPGA port number; 0 when none.
    int GetPortCalibration(unsigned int portNumber, tagPins10Calibrate_v1& calibration) const;
    // The bus of an I2C-bus element id; null after an assertion report.
    XI2c* GetBus(uint32_t busId) const;
    // The image's built-in part (flash merged with its table, or the table alone).
    int BuildPinsImage(XDevEeprom& flash, uint32_t subsystem);
    int BuildExtensions(XContext& context);
    int AddVirtualOutput();
    // VLN_ASSERT of a type match, out of line so that the header needs no assertion macro.
    static int ReportTypeMismatch(bool matches);
    // Replaces the image by one allocated with the board-description helpers.
    void ReplacePins(unsigned char* image, uint32_t size);
    // Connector construction: what a connector takes from its devices, the
    // record from its element and channels, and its input's EDID store (an
    // EDID microcontroller, an EEPROM behind the board FPGA, an FPGA's EDID
    // buffer); nonzero for success, 0 after an assertion report.
    struct SConnectorParts
    {
        XIoPin* poHotPlug;
        XI2c* poDdcBus;
        XEdidOverrideCtrl* poOverride;
        int iChunkSize;
    };
    int FillConnectorRecord(const tagPins10Connector& element, tagLBoard_ConnectorInfo& record);
    int BuildConnectorDevicePart(XContext& context, const tagPins10Connector& element, const CMString& name,
                                 const tagLBoard_ConnectorInfo& record, const tagPins10DeviceI2c& first,
                                 const tagPins10DeviceI2c& second, CI2cInfoMap& buses, SConnectorParts& parts);
    int BuildEdidMicroController(XContext& context, const tagPins10Connector& element, const CMString& name,
                                 XDevDecoderAdv7619& receiver, const tagPins10DeviceI2c& first,
                                 const tagPins10DeviceI2c& second, CI2cInfoMap& buses, SConnectorParts& parts);
    int BuildEdidEeprom(XContext& context, XDevDecoderAdv7619& receiver, const tagPins10DeviceI2c& first,
                        const tagPins10DeviceI2c& eeprom, CI2cInfoMap& buses, SConnectorParts& parts);
    int BuildFpgaEdidBuffer(XContext& context, const tagLBoard_ConnectorInfo& record, const tagPins10DeviceI2c& store,
                            SConnectorParts& parts);

    uint8_t* m_pui8Pins; // owned (array)
    uint32_t m_uiPinsSize;
    CIoPinMap m_oIoPinMap; // pins owned by their I/O-access device
    CI2cInfoMap m_oI2cInfoMap;
    uint32_t m_bCoreContextBuilt;
    CDeviceMap m_oDeviceMap; // devices owned by the context
    CInOutMap m_oInOutMap;
    CFpgaIoMngtMap m_oFpgaIoMngtMap;
};
