// Access to one chip's resources: configuration space, register window and
// memory aperture, all through the XResAccess interface (byte offsets; 32-bit,
// 8-bit and block reads and writes). XHwAccess bundles the three accessors of a
// chip; its pointers are read directly by their users.
#pragma once

#include <cstdint>

#include "LStatus.h"

class XResAccess
{
public:
    virtual ~XResAccess() {}

    virtual LStatus Read(unsigned int offset, unsigned int& value) const = 0;
    virtual LStatus Read(unsigned int offset, unsigned char& value) const = 0;
    virtual LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const = 0;
    virtual LStatus Write(unsigned int offset, unsigned int value) = 0;
    virtual LStatus Write(unsigned int offset, unsigned char value) = 0;
    virtual LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) = 0;
};

// Configuration space of the chip's PCI function.
class XCfgAccess : public XResAccess
{
};

// The chip's register window. Carries the chip revision, which wrappers copy.
class XRegAccess : public XResAccess
{
public:
    explicit XRegAccess(uint32_t revision) : m_uiRevision(revision) {}

    uint32_t m_uiRevision;
};

// The chip's memory aperture; accesses need it mapped.
class XMemAccess : public XResAccess
{
public:
    // The mapped aperture, null while unmapped.
    virtual unsigned char* GetMappedMemory() = 0;
    virtual uint64_t GetPhysMemory() const = 0;
    virtual uint32_t GetSize() const = 0;
    // 1 mapped, 0 failed.
    virtual int MapMemory() = 0;
    // Always 1.
    virtual int UnMapMemory() = 0;
};

class XHwAccess
{
public:
    XHwAccess() : m_poCfgAccess(nullptr), m_poMemAccess(nullptr), m_poRegAccess(nullptr) {}
    virtual ~XHwAccess() {}

    // Asks the upstream PCI Express port to retrain the chip's link.
    virtual LStatus RetrainLink() = 0;

    XCfgAccess* m_poCfgAccess;
    XMemAccess* m_poMemAccess;
    XRegAccess* m_poRegAccess;

    XHwAccess(const XHwAccess&) = delete;
    XHwAccess& operator=(const XHwAccess&) = delete;
};
