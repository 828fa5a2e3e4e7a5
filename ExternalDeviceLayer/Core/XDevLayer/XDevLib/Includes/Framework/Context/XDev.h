// Base of every device driver: the device type (fixed by the kind of device,
// never changed), the devices that must be reset before this one, in the
// order they were added (not owned), and the virtual Reset that a device
// overrides when it programs its hardware at start-up.
#pragma once

#include "CMArray.h"
#include "LStatus.h"
#include "XObject.h"

class XDev : public XObject
{
public:
    // Device types; a device's trace name is the code-name entry 0x200 + type.
    enum EType : unsigned int
    {
        eTypePixClock = 0,
        eTypeCrtc = 1,
        eTypeCrtcRequester = 2,
        eTypeOverlay = 3,
        eTypeEncoder = 4,
        eTypeLut = 5,
        eTypeCursor = 6,
        eTypeVideoOut = 7,
        eTypeIoAccess = 8,
        eTypeDvo = 9,
        eTypeVin = 10,
        eTypeDecoder = 11,
        eTypeRefCounter = 12,
        eTypeFpga = 13,
        eTypeCoreInit = 14,
        eTypeVideoCounter = 15,
        eTypeEeprom = 16,
        eTypeSelector = 17,
        eTypeAin = 18,
        eTypeTachometer = 19,
        eTypeFpgaBrg = 20,
        eTypeFpgaBrgPort = 21,
        eTypeFpgaIoMngt = 23,
        eTypeFpgaClient = 24,
        eTypeHmc = 25,
        eTypeFpgaTessaro = 26,
        eTypeAudioRequester = 27,
        eTypeEdidMicroController = 28,
        eTypeClock = 29,
        eTypeSplitter = 30,
        eTypePmcMicroController = 31,
        eTypeDecoderStdp4020 = 253,
        eTypeBlit = 254,
        eTypeGenlockEngine = 255,
    };

    typedef CMArray<XDev*, XDev* const&> CXDevArray;

    explicit XDev(EType type) : m_eType(type) {}
    ~XDev() override {}

    // Programs the device at start-up; mode is the reset mode of the context's
    // device reset (1 from the hardware initialisation). Negative for failure.
    virtual LStatus Reset(int mode);

    // Appends device to the reset dependencies (a repeated entry is reported
    // and appended all the same; the context resets each device once).
    void AddResetDependancy(const XDev& device);

    EType GetType() const { return m_eType; }
    const CXDevArray& GetResetDependancies() const { return m_dapoResetDependancies; }

    XDev(const XDev&) = delete;
    XDev& operator=(const XDev&) = delete;

protected:
    const EType m_eType;
    CXDevArray m_dapoResetDependancies;
};
