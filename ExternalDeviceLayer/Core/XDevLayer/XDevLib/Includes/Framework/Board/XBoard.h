// The board record of a context: the tagLBoard_Info the board functions hand
// out, the board's connectors (owned) and a private copy of the board
// description. Filled by the context factory (PCI identity), ReadPinsData
// (names, revisions, sizes, flags), the board construction (processor flags,
// link, firmware version) and the core initialisation (memory initialised).
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XConnector.h"
#include "XObject.h"

class XBoard : public XObject
{
public:
    static constexpr uint32_t sc_uiInfoSize = sizeof(tagLBoard_Info);
    static constexpr uint32_t sc_uiTextSize = 64;

    XBoard();
    explicit XBoard(const tagLBoard_Info& info);
    ~XBoard() override;

    // Copies the number of bytes the caller's size field asks for (1-344).
    LStatus GetBoardInfo(tagLBoard_Info& info) const;
    LStatus SetBoardInfo(const tagLBoard_Info& info);

    // Getters copy into a 64-byte buffer. Setters copy min(length, 64) bytes
    // and keep the field NUL-terminated; -1 for a length of 0 or a null text.
    LStatus GetProductName(char* text) const { return GetText(m_oInfo.szProductName, text); }
    LStatus SetProductName(uint32_t length, const char* text) { return SetText(m_oInfo.szProductName, length, text); }
    LStatus GetSerialNumber(char* text) const { return GetText(m_oInfo.szSerialNumber, text); }
    LStatus SetSerialNumber(uint32_t length, const char* text) { return SetText(m_oInfo.szSerialNumber, length, text); }
    LStatus GetPcbNumber(char* text) const { return GetText(m_oInfo.szPcbNumber, text); }
    LStatus SetPcbNumber(uint32_t length, const char* text) { return SetText(m_oInfo.szPcbNumber, length, text); }
    LStatus GetFirmwareVersion(char* text) const { return GetText(m_oInfo.szFirmwareVersion, text); }
    LStatus SetFirmwareVersion(uint32_t length, const char* text)
    {
        return SetText(m_oInfo.szFirmwareVersion, length, text);
    }

    uint16_t GetPciDeviceId() const { return m_oInfo.usPciDeviceId; }
    void SetPciDeviceId(uint16_t value) { m_oInfo.usPciDeviceId = value; }
    uint16_t GetPciVendorId() const { return m_oInfo.usPciVendorId; }
    void SetPciVendorId(uint16_t value) { m_oInfo.usPciVendorId = value; }
    uint32_t GetPciSubSystemId() const { return m_oInfo.uiPciSubSystemId; }
    void SetPciSubSystemId(uint32_t value) { m_oInfo.uiPciSubSystemId = value; }
    uint32_t GetAsicRev() const { return m_oInfo.uiAsicRev; }
    void SetAsicRev(uint32_t value) { m_oInfo.uiAsicRev = value; }
    uint32_t GetPcbRev() const { return m_oInfo.uiPcbRev; }
    void SetPcbRev(uint32_t value) { m_oInfo.uiPcbRev = value; }
    uint32_t GetMemSize() const { return m_oInfo.uiMemSizeMB; }
    void SetMemSize(uint32_t value) { m_oInfo.uiMemSizeMB = value; }
    uint32_t GetCpuMemSize() const { return m_oInfo.uiCpuMemSizeMB; }
    void SetCpuMemSize(uint32_t value) { m_oInfo.uiCpuMemSizeMB = value; }
    uint32_t GetMaxApertureSize() const { return m_oInfo.uiApertureSizeMB; }
    void SetMaxApertureSize(uint32_t value) { m_oInfo.uiApertureSizeMB = value; }
    uint64_t GetPciMemAddr() const { return m_oInfo.ulPciMemAddr; }
    void SetPciMemAddr(uint64_t value) { m_oInfo.ulPciMemAddr = value; }
    uint64_t GetPciRegAddr() const { return m_oInfo.ulPciRegAddr; }
    void SetPciRegAddr(uint64_t value) { m_oInfo.ulPciRegAddr = value; }
    uint32_t GetPciBusNumber() const { return m_oInfo.uiPciBusNumber; }
    void SetPciBusNumber(uint32_t value) { m_oInfo.uiPciBusNumber = value; }
    uint32_t GetPciDeviceNumber() const { return m_oInfo.uiPciDeviceNumber; }
    void SetPciDeviceNumber(uint32_t value) { m_oInfo.uiPciDeviceNumber = value; }
    uint32_t GetPciFunctionNumber() const { return m_oInfo.uiPciFunctionNumber; }
    void SetPciFunctionNumber(uint32_t value) { m_oInfo.uiPciFunctionNumber = value; }
    uint32_t GetPciSlotNumber() const { return m_oInfo.uiPciSlotNumber; }
    void SetPciSlotNumber(uint32_t value) { m_oInfo.uiPciSlotNumber = value; }
    uint32_t GetChipIndex() const { return m_oInfo.uiChipIndex; }
    void SetChipIndex(uint32_t value) { m_oInfo.uiChipIndex = value; }
    uint32_t GetChipCount() const { return m_oInfo.uiChipCount; }
    void SetChipCount(uint32_t value) { m_oInfo.uiChipCount = value; }
    uint32_t GetPinsReleaseDate() const { return m_oInfo.uiPinsReleaseDate; }
    void SetPinsReleaseDate(uint32_t value) { m_oInfo.uiPinsReleaseDate = value; }
    void SetPCIeLinkWidth(uint16_t value) { m_oInfo.usPCIeLinkWidth = value; }
    void SetPCIeLinkSpeed(uint16_t value) { m_oInfo.usPCIeLinkSpeed = value; }

    // Flag bits; each setter stores bit 0 of its argument and returns 0.
    int IsSystemProcessorOnBoard() const { return GetFlag(0); }
    int SetSystemProcessorOnBoard(int on) { return SetFlag(0, on); }
    int IsSystemProcessorOnPrimaryBus() const { return GetFlag(1); }
    int SetSystemProcessorOnPrimaryBus(int on) { return SetFlag(1, on); }
    int IsExternalProcessorAvailable() const { return GetFlag(2); }
    int SetExternalProcessorAvailable(int on) { return SetFlag(2, on); }
    int IsMemoryInitialized() const { return GetFlag(3); }
    int SetMemoryInitialization(int on) { return SetFlag(3, on); }
    int SetFactoryOptionsVpeEnabled(int on) { return SetFlag(4, on); }
    int SetFactoryOptionsVpcEnabled(int on) { return SetFlag(5, on); }
    int SetFactoryOptionsSubFieldEnabled(int on) { return SetFlag(6, on); }

    // Fills the record from a board description (validated, and a revision-1
    // header converted, in place). 1, or 0.
    int ReadPinsData(uint32_t size, unsigned char* image);
    // Keeps a copy of the image. 1, or 0 for an empty or null image.
    int StorePinsData(uint32_t size, const unsigned char* image);
    uint32_t GetStoredPinsDataSize() const { return m_uiPinsDataSize; }
    // Copies min(size, stored size) bytes; the number copied.
    uint32_t GetPinsData(uint32_t size, unsigned char* buffer) const;
    const unsigned char* GetPinsData() const { return m_pucPinsData; }

    uint32_t GetConnectorCount() const { return static_cast<uint32_t>(m_dapoConnectors.GetCount()); }
    XConnector* GetConnector(uint32_t index);
    const XConnector* GetConnector(uint32_t index) const;
    // -1 for null or a connector already held; otherwise the board owns it, 0.
    int AddConnector(XConnector* connector);

    bool IsHpdFilterFromAdvNeeded() const;

    XBoard(const XBoard&) = delete;
    XBoard& operator=(const XBoard&) = delete;

private:
    static LStatus GetText(const char* field, char* text);
    static LStatus SetText(char* field, uint32_t length, const char* text);
    int GetFlag(int bit) const { return (m_oInfo.ucFlags >> bit) & 1; }
    int SetFlag(int bit, int on);

    tagLBoard_Info m_oInfo;
    CMArray<XConnector*, XConnector* const&> m_dapoConnectors;
    unsigned char* m_pucPinsData;
    uint32_t m_uiPinsDataSize;
};
