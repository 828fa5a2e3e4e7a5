// The pin-switched flash: the FPGA-side part while the pin drives high, the
// other part (or a refusal) otherwise.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimIoPin.h"
#include "SimMuxedFlash.h"
#include "SimNorFlash.h"

TEST(SimMuxedFlashTest, PinSelectsThePart)
{
    OsServices os(nullptr);
    SimIoPin pin(os, "SPI_MUX_FPGA_SEL");
    SimNorFlash fpgaSide(0x1000000, 0xEF, 0x17);
    SimNorFlash other(0x800000, 0xEF, 0x16);
    fpgaSide.Load(0xFFF000, {0x11});
    other.Load(0xFFF00, {0x22});

    SimMuxedFlash alone(pin, fpgaSide);
    unsigned int size = 0;
    EXPECT_EQ(0, alone.GetMemorySize(size));
    EXPECT_EQ(0x1000000u, size);
    unsigned char byte = 0;
    EXPECT_LT(alone.Read(0xFFF000, &byte, 1), 0); // pin an input: nothing selected
    EXPECT_EQ(1, alone.GetRefusedCount());

    unsigned int session = 0;
    ASSERT_EQ(1, pin.AcquireIOPin(session, 0xFFFFFFFF));
    pin.SetState(session, XIoPin::eStateHigh);
    EXPECT_EQ(LStatus_OK, alone.Read(0xFFF000, &byte, 1));
    EXPECT_EQ(0x11, byte);

    SimMuxedFlash both(pin, fpgaSide, &other);
    pin.SetState(session, XIoPin::eStateLow);
    EXPECT_EQ(LStatus_OK, both.Read(0xFFF00, &byte, 1));
    EXPECT_EQ(0x22, byte);
    EXPECT_EQ(0, both.GetRefusedCount());
    pin.ReleaseIOPin(session);
}
