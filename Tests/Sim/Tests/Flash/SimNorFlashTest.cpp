// The simulated NOR flash, EDID EEPROM and board-description builder.
#include <gtest/gtest.h>

#include <vector>

#include "SimEdidEeprom.h"
#include "SimI2cBus.h"
#include "SimNorFlash.h"
#include "SimPinsImage.h"

namespace
{

TEST(SimNorFlashTest, IdsEraseProgramAndLog)
{
    SimNorFlash flash(0x2000, 0xEF, 0x16, false, 16);
    unsigned char ids[2] = {};
    EXPECT_EQ(LStatus_FAIL, flash.Read(0x15, 0, 0, ids, 2));
    EXPECT_EQ(LStatus_OK, flash.Read(0x90, 3, 0, ids, 2));
    EXPECT_EQ(0xEF, ids[0]);
    EXPECT_EQ(0x16, ids[1]);

    const unsigned char data[20] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
                                    0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
    EXPECT_EQ(LStatus_OK, flash.Write(3, 0x1008, data, 20));
    EXPECT_EQ(2, flash.GetPageProgramCount()); // 8 bytes to the page end, then 12
    EXPECT_EQ(0x0F, flash.GetContents()[0x1008]);
    const unsigned char high[1] = {0xF1};
    flash.Write(3, 0x1008, high, 1);
    EXPECT_EQ(0x01, flash.GetContents()[0x1008]); // programming only clears bits
    EXPECT_EQ(LStatus_OK, flash.Erase(XDevEeprom::eInstSectorErase4K, 0x1234, 0x1000));
    EXPECT_EQ(0xFF, flash.GetContents()[0x1008]);
    EXPECT_EQ(5u, flash.GetLog().size()); // two id reads, two writes, one erase
    EXPECT_EQ(1, flash.CountOps(SSimFlashOp::eErase, 0x1234));
}

TEST(SimNorFlashTest, ByteAlterableEepromHasNoEraseAndStoresTheData)
{
    SimNorFlash eeprom(128, 0x1F, 0x44, true, 256, true);
    unsigned char ids[2] = {};
    EXPECT_EQ(LStatus_OK, eeprom.Read(0x15, 0, 0, ids, 2));
    EXPECT_EQ(0x1F, ids[0]);
    eeprom.Load(0, std::vector<uint8_t>(128, 0x0F));
    const unsigned char data[2] = {0xF0, 0xA5};
    EXPECT_EQ(LStatus_OK, eeprom.Write(0, 0x10, data, 2));
    EXPECT_EQ(0xF0, eeprom.GetContents()[0x10]); // stored as given, not ANDed
    EXPECT_EQ(0xA5, eeprom.GetContents()[0x11]);
    EXPECT_EQ(LStatus_INVALID_PARAM, eeprom.Erase(XDevEeprom::eInstSectorErase4K, 0, 0x1000));
    EXPECT_EQ(LStatus_INVALID_PARAM, eeprom.Erase(XDevEeprom::eInstChipErase, 0, 1));
    EXPECT_EQ(0xF0, eeprom.GetContents()[0x10]);
    EXPECT_EQ(2, eeprom.CountOps(SSimFlashOp::eErase, 0));
}

TEST(SimEdidEepromTest, SegmentPointerAppliesToTheNextAccess)
{
    SimI2cBus bus;
    SimEdidEeprom edid(512);
    edid.Attach(bus);
    // Segment, offset and read in one transaction: a STOP would reset it.
    bus.Start(0x60);
    bus.Write(1);
    bus.Start(0xA0);
    bus.Write(0x10);
    bus.Start(0xA1);
    EXPECT_EQ(edid.Contents()[0x110], bus.Read(false));
    bus.Stop();
    // Back to segment 0 after that access.
    bus.Start(0xA0);
    bus.Write(0x10);
    bus.Start(0xA1);
    EXPECT_EQ(edid.Contents()[0x10], bus.Read(false));
    bus.Stop();
    edid.SetAbsent(true);
    EXPECT_FALSE(bus.Start(0xA0));
    bus.Stop();
}

TEST(SimPinsImageTest, BuildsValidImagesOfBothHeaderRevisions)
{
    SimPinsImage image;
    image.AddHeader("S", 0x10203, "P").AddCpu(1, {6}).AddEnd();
    std::vector<uint8_t> bytes = image.Bytes();
    ASSERT_EQ(56u + 12u + 8u, bytes.size());
    EXPECT_EQ(56u, image.BlockOffset(1));
    EXPECT_EQ(1, Pins10Validate(bytes.data(), static_cast<uint32_t>(bytes.size())));

    SimPinsImage old;
    old.AddHeaderRev1("S", 0x1F43, "P", 0x00A5).AddCpu(1, {6}).AddEnd();
    std::vector<uint8_t> oldBytes = old.Bytes();
    EXPECT_EQ(1, Pins10Validate(oldBytes.data(), static_cast<uint32_t>(oldBytes.size())));
}

// A part kept for many uses comes back as built: erased everywhere it was
// written (a load, a page program, one wrapping past the end), no log, no
// count, no scripted failure.
TEST(SimNorFlashTest, ResetAsNewGivesThePartAsBuilt)
{
    SimNorFlash flash(0x2000, 0xEF, 0x16, false, 16);
    const SimNorFlash fresh(0x2000, 0xEF, 0x16, false, 16);
    flash.Load(0x100, {0x12, 0x34});
    const unsigned char data[4] = {0x00, 0x01, 0x02, 0x03};
    flash.Write(3, 0x1800, data, 4);
    flash.Write(3, 0x1FFE, data, 4); // the address counter wraps to 0
    flash.FailReadsAt(0x40);
    flash.FailNextErase();
    ASSERT_NE(fresh.GetContents(), flash.GetContents());

    flash.ResetAsNew();
    EXPECT_EQ(fresh.GetContents(), flash.GetContents());
    EXPECT_TRUE(flash.GetLog().empty());
    EXPECT_EQ(0, flash.GetPageProgramCount());
    unsigned char byte = 0;
    EXPECT_EQ(LStatus_OK, flash.Read(0x03, 3, 0x40, &byte, 1));
    EXPECT_EQ(LStatus_OK, flash.Erase(XDevEeprom::eInstSectorErase4K, 0, 0x1000));
}

} // namespace
