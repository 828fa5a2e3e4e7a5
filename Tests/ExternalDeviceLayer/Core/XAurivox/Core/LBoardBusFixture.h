// A loaded board whose description adds two hardware I2C buses to the
// DefaultPins table: "I2C_HW" on master 0 and "PMBUS_HW" on master 1, so the
// second bus is the first whose name begins with "PMBUS". The PMBUS carries
// the temperature sensor at 0x90 and the base board's FPGA at 0x8C; a plain
// register device answers at 0x50 on the first bus. The board's two IO pins
// are the table's "E2P_WP" and "PMBUS_ALERTn".
//
// The trace helpers read the board's trace ring as records.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "AurivoxBoardFixture.h"
#include "LBoard.h"
#include "LBoardBus.h"
#include "LDevices.h"
#include "SimPinsImage.h"
#include "SimPmbusDevices.h"
#include "XContext.h"
#include "XTrace.h"
#include "XTracesMgr.h"

struct LBoardBusFixture : AurivoxBoardFixture
{
    static constexpr uint32_t sc_uiHwBus = 0;
    static constexpr uint32_t sc_uiPmbus = 1;
    static constexpr uint8_t sc_ucRegDevice = 0x50;

    struct SModels
    {
        SimI2cRegDevice m_oRegDevice{1};
        SimTemperatureSensor m_oSensor;
        SimBaseBoardFpga m_oBaseFpga;
    };

    static tagPins10I2cBus HardwareBus(uint16_t id, const char* name, uint8_t scl)
    {
        tagPins10I2cBus bus{};
        bus.usId = id;
        bus.usKind = 2;
        std::strncpy(bus.szName, name, sizeof(bus.szName) - 1);
        bus.ucSclPin = scl;
        bus.ucSdaPin = static_cast<uint8_t>(scl + 1);
        bus.usFreqKHz = 400;
        return bus;
    }

    SSimKv5BoardProfile BusProfile()
    {
        SimPinsImage image;
        image.AddHeader("SN1", (5318u << 16) | (2u << 8), "Bus board");
        image.AddArray(ePins10TagI2cBus,
                       std::vector<tagPins10I2cBus>{HardwareBus(1, "I2C_HW", 16), HardwareBus(2, "PMBUS_HW", 18)});
        image.AddEnd();
        SSimKv5BoardProfile profile = SSimKv5BoardProfile::DefaultPins();
        profile.m_aucPins = image.Bytes();
        SModels* models = m_poModels.get();
        profile.m_aoDevices.push_back({"I2C0", [models](SimI2cBus& bus) {
                                           bus.Attach(sc_ucRegDevice, models->m_oRegDevice);
                                           return std::shared_ptr<void>();
                                       }});
        profile.m_aoDevices.push_back({"I2C1", [models](SimI2cBus& bus) {
                                           bus.Attach(SimTemperatureSensor::sc_ucAddress, models->m_oSensor);
                                           bus.Attach(SimBaseBoardFpga::sc_ucAddress, models->m_oBaseFpga);
                                           return std::shared_ptr<void>();
                                       }});
        return profile;
    }

    // Loads the board of the profile; its device.
    LDEVICE_OBJECT* LoadBoard(const SSimKv5BoardProfile& profile)
    {
        m_poBoard = &AddBoard(profile);
        EXPECT_EQ(LStatus_OK, Load());
        m_poDevice = Aurivox_GetDevice(0);
        return m_poDevice;
    }
    LDEVICE_OBJECT* LoadBusBoard() { return LoadBoard(BusProfile()); }

    XContext& Context() { return *LDevice_GetXContext(m_poDevice); }

    struct SRecord
    {
        uint16_t m_usCode;
        bool m_bStatus;
        std::vector<unsigned long> m_aulArgs;
        std::vector<unsigned int> m_auiFormats;
    };

    // The records of the ring with one of the codes, oldest first.
    std::vector<SRecord> Records(const std::vector<uint16_t>& codes)
    {
        XTracesMgr& traces = *Context().m_poTracesMgr;
        std::vector<unsigned char> ring(traces.GetTraceTotalSize());
        unsigned int size = static_cast<unsigned int>(ring.size());
        unsigned long first = 0;
        std::vector<SRecord> records;
        if (traces.GetTraceBuff(ring.data(), size, first) == 0)
            return records;
        for (unsigned int at = 0; at < size; at += XTrace::GetSizeOf(&ring[at]))
        {
            XTrace view;
            view.UpdateTraceCode(&ring[at]);
            bool wanted = false;
            for (uint16_t code : codes)
                wanted = wanted || view.GetCode() == code;
            if (!wanted)
                continue;
            SRecord record{view.GetCode(), view.IsStatus(), {}, {}};
            for (unsigned int i = 1; i <= 3; ++i)
            {
                unsigned int format = 0;
                const unsigned long value = view.GetTraceArgData(i, format);
                if (format == XTrace::eFmtNone)
                    break;
                record.m_aulArgs.push_back(value);
                record.m_auiFormats.push_back(format);
            }
            records.push_back(record);
        }
        return records;
    }
    void ClearTraces() { Context().m_poTracesMgr->ClearTraceBuffer(); }

    std::unique_ptr<SModels> m_poModels{new SModels()};
    SimKv5Board* m_poBoard = nullptr;
    LDEVICE_OBJECT* m_poDevice = nullptr;
};
