/*
 * Keeps a set of I/O pins it owns and gives them masked access to shared hardware registers. Pins
 * enter through Register, are looked up by position, and are deleted by Clear. The standard access
 * serialises its register reads and writes with one spin lock, and the Kv5 access fills the set
 * while it is constructed, passing itself to each pin. Constructors report failure only by
 * clearing m_bIsValid.
 */
#include "XDevIoAccess.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XEventNotificationMgr.h"
#include "XHwAccess.h"
#include "XIoPin_Std.h"
#include "XServicesCore.h"

XDevIoAccess::~XDevIoAccess()
{
    Clear();
}

// Ownership passes to the access only on LStatus_OK; after any other result the caller still has
// to delete the pin.
LStatus XDevIoAccess::Register(XIoPin* pin)
{
    if (pin == nullptr)
        return LStatus_FAIL;
    // A pin held twice would be deleted twice.
    for (int i = 0; i < m_dapoPins.GetCount(); ++i)
        if (!VLN_ASSERT(m_dapoPins[i] != pin))
            return LStatus_FAIL;
    if (!CMArray_TryAdd(m_dapoPins, pin))
        return LStatus_OUT_OF_MEMORY;
    return LStatus_OK;
}

XIoPin* XDevIoAccess::GetIoPin(int n) const
{
    if (n < 0 || n >= m_dapoPins.GetCount())
        return nullptr;
    return m_dapoPins[n];
}

void XDevIoAccess::Clear()
{
    for (int i = 0; i < m_dapoPins.GetCount(); ++i)
        delete m_dapoPins[i];
    m_dapoPins.RemoveAll();
}

// ---------------------------------------------------------------------------

XDevIoAccessStd::XDevIoAccessStd(XServicesCore& services)
    : m_poServices(&services), m_poOsServices(services.m_poOs), m_poHwAccess(services.m_poHwAccess),
      m_hSpinLock(nullptr)
{
    if (m_poOsServices == nullptr || m_poHwAccess == nullptr || m_poHwAccess->m_poRegAccess == nullptr ||
        !m_poOsServices->SpinLock_Create(m_hSpinLock))
    {
        m_hSpinLock = nullptr;
        m_bIsValid = 0;
    }
}

XDevIoAccessStd::~XDevIoAccessStd()
{
    if (m_hSpinLock != nullptr)
        m_poOsServices->SpinLock_Destroy(m_hSpinLock);
    // The null handle makes ReadValue and WriteValue return LStatus_FAIL from here on, before the
    // pins are deleted.
    m_hSpinLock = nullptr;
    Clear();
}

LStatus XDevIoAccessStd::Reset(int)
{
    LStatus result = LStatus_OK;
    // One failed re-arm does not stop the loop; the remaining pins are still served and the
    // failure is kept in result.
    for (int i = 0; i < m_dapoPins.GetCount(); ++i)
    {
        XIoPinStd* pin = dynamic_cast<XIoPinStd*>(m_dapoPins[i]);
        if (pin != nullptr && !VLN_ASSERT(pin->RearmInterrupt() >= 0))
            result = LStatus_FAIL;
    }
    return result;
}

LStatus XDevIoAccessStd::ReadValue(unsigned int reg, unsigned int mask, unsigned int& value)
{
    if (m_hSpinLock == nullptr)
        return LStatus_FAIL;
    m_poOsServices->SpinLock_Lock(m_hSpinLock);
    unsigned int raw = 0;
    LStatus status = m_poHwAccess->m_poRegAccess->Read(reg, raw);
    m_poOsServices->SpinLock_Unlock(m_hSpinLock);
    if (status < 0)
        return LStatus_FAIL;
    // The bits stay at their register position, they are not shifted down, and value is left alone
    // when the read fails.
    value = raw & mask;
    return LStatus_OK;
}

LStatus XDevIoAccessStd::WriteValue(unsigned int reg, unsigned int mask, unsigned int value)
{
    if (m_hSpinLock == nullptr)
        return LStatus_FAIL;
    // One lock spans the read and the write, or a change made to the other bits in between would
    // be lost. With old 0x35, mask 0x0F and value 0x02 the register gets 0x32.
    m_poOsServices->SpinLock_Lock(m_hSpinLock);
    unsigned int old = 0;
    LStatus status = m_poHwAccess->m_poRegAccess->Read(reg, old);
    if (status >= 0)
        status = m_poHwAccess->m_poRegAccess->Write(reg, (old & ~mask) | (value & mask));
    else
        status = LStatus_FAIL;
    m_poOsServices->SpinLock_Unlock(m_hSpinLock);
    return status;
}

// ---------------------------------------------------------------------------

XDevIoAccessKv5::XDevIoAccessKv5(XServicesCore& services) : XDevIoAccessStd(services)
{
    if (!VLN_ASSERT(IsValid()) || !VLN_ASSERT(services.m_poEventMgr != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    for (int n = 0; n < sc_iNbOfLines; ++n)
    {
        CMString name;
        name.Format("%s:%d", "Kv5", n);
        const unsigned int shift = 4 * static_cast<unsigned int>(n % 8);
        XIoPinStd* pin =
            new XIoPinStd(*services.m_poOs, *services.m_poEventMgr, name, *this,
                          sc_uiFirstRegister + 4 * static_cast<unsigned int>(n / 8), 1u << shift, 4u << shift,
                          2u << shift, 8u << shift, XInterruptHandler::eGpioGroup, static_cast<unsigned int>(n / 8));
        if (!VLN_ASSERT(pin->IsValid()))
        {
            delete pin;
            m_bIsValid = 0;
            return;
        }
        if (!VLN_ASSERT(Register(pin) == LStatus_OK))
        {
            // Only the refused pin is deleted here; those registered earlier belong to the set and
            // go with it.
            delete pin;
            m_bIsValid = 0;
            return;
        }
    }
}
