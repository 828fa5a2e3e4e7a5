// Hardware access over the PCI resource record of one Kv5 function: the
// configuration space through the record's callbacks, the register window and
// the memory aperture through plain loads and stores, each range-checked
// against the window's size. The accessors keep no state besides the aperture
// mapping and its count of users, and take no lock.
#pragma once

#include <cstdint>

#include "OsServices.h"
#include "PciResourceInfo.h"
#include "XHwAccess.h"

// 32-bit and 8-bit configuration accesses through the record's callbacks;
// no block access.
class XCfgAccessPciResource : public XCfgAccess
{
public:
    explicit XCfgAccessPciResource(tagPciResourceInfo& info);

    LStatus Read(unsigned int offset, unsigned int& value) const override;
    LStatus Read(unsigned int offset, unsigned char& value) const override;
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override;
    LStatus Write(unsigned int offset, unsigned int value) override;
    LStatus Write(unsigned int offset, unsigned char value) override;
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override;

private:
    tagPciResourceInfo* m_poInfo;
};

class XRegAccessPciResource : public XRegAccess
{
public:
    XRegAccessPciResource(uint32_t revision, tagPciResourceInfo& info);

    LStatus Read(unsigned int offset, unsigned int& value) const override;
    LStatus Read(unsigned int offset, unsigned char& value) const override;
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override;
    LStatus Write(unsigned int offset, unsigned int value) override;
    LStatus Write(unsigned int offset, unsigned char value) override;
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override;

private:
    tagPciResourceInfo* m_poInfo;
};

class XMmAccessPciResource : public XMemAccess
{
public:
    XMmAccessPciResource(OsServices& os, tagPciResourceInfo& info);

    LStatus Read(unsigned int offset, unsigned int& value) const override;
    LStatus Read(unsigned int offset, unsigned char& value) const override;
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override;
    LStatus Write(unsigned int offset, unsigned int value) override;
    LStatus Write(unsigned int offset, unsigned char value) override;
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override;

    unsigned char* GetMappedMemory() override;
    uint64_t GetPhysMemory() const override;
    uint32_t GetSize() const override;
    // Each successful MapMemory is a user of one mapping; UnMapMemory ends
    // one use, and the last one unmaps the aperture. Maps and unmaps come
    // from initialisation and teardown, not concurrently.
    int MapMemory() override;
    int UnMapMemory() override;

private:
    OsServices& m_roOsServices;
    tagPciResourceInfo* m_poInfo;
    unsigned char* m_pucMapped;
    unsigned int m_uiUsers; // successful maps not yet unmapped
};

class XHwAccessPciResource : public XHwAccess
{
public:
    XHwAccessPciResource(OsServices& os, const tagPciResourceInfo& info, uint32_t revision);

    // Sets the retrain-link bit of the upstream bridge's PCI Express link
    // control; does not wait for the link.
    LStatus RetrainLink() override;

private:
    tagPciResourceInfo m_oInfo;
    XCfgAccessPciResource m_oCfgAccess;
    XRegAccessPciResource m_oRegAccess;
    XMmAccessPciResource m_oMemAccess;
};
