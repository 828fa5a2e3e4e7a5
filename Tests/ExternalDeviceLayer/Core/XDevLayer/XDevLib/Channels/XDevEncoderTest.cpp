// The encoder interfaces: capability lists in call order without duplicates,
// the base defaults and the audio list lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageCapture.h"
#include "XBuffer.h"
#include "XDevEncoder.h"

namespace
{

// An encoder with both sides whose lists a test fills.
class TestEncoder : public XDevEncoder, public XIEncoderVideo, public XIEncoderAudio
{
public:
    // Both sides are on by default. An argument of false leaves that side's interface pointer
    // null, although the object still derives from the interface.
    explicit TestEncoder(bool video = true, bool audio = true)
    {
        m_poVideoInterface = video ? this : nullptr;
        m_poAudioInterface = audio ? this : nullptr;
    }
    LStatus Validate(LVideo_SignalType, const tagLVideo_VidParam&, LVideoOut_PowerState) const override
    {
        return LStatus_OK;
    }
    int ValidateVidParam(const tagLVideo_VidParam&) const override { return 1; }
    LStatus Enable(LVideo_SignalType, const tagLVideo_VidParam&, LVideoOut_PowerState) override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    LStatus SetPowerState(LVideoOut_PowerState) override { return LStatus_OK; }
    LStatus GetPowerState(LVideoOut_PowerState&) const override { return LStatus_OK; }
    LStatus ValidateAudio(LAudio_SignalType, LAudioFormat) const override { return LStatus_OK; }
    LStatus EnableAudio(LAudio_SignalType, LAudioFormat) override { return LStatus_OK; }
    LStatus DisableAudio() override { return LStatus_OK; }
    // Ends the enumeration at the first index and leaves the format argument unwritten.
    LStatus EnumSupportedAudioFormat(unsigned int, LAudioFormat&) override { return LStatus_NO_MORE_DATA; }
    LStatus GetClockFreq(LAudioFormat, unsigned int&) override { return LStatus_OK; }

    using XIEncoderAudio::AddSupportedAudioFormat;
    using XIEncoderAudio::AddSupportedAudioSignalType;
    using XIEncoderVideo::AddSupportedChromaSubSampling;
    using XIEncoderVideo::AddSupportedColorDepth;
    using XIEncoderVideo::AddSupportedPixelFormat;
    using XIEncoderVideo::AddSupportedSignalType;
    using XIEncoderVideo::SetDdcBus;
};

// Copies a list into a vector of plain numbers, so that one EXPECT_EQ compares length, content and
// order together. The list type needs GetCount and an index operator, and its elements must
// convert to uint32_t. An empty list gives an empty vector.
template <class ARRAY> std::vector<uint32_t> Values(const ARRAY& list)
{
    std::vector<uint32_t> values;
    for (int i = 0; i < list.GetCount(); ++i)
        values.push_back(uint32_t(list[i]));
    return values;
}

} // namespace

TEST(XDevEncoderTest, ConstructionAndDefaults)
{
    TestEncoder both;
    EXPECT_EQ(XDev::eTypeEncoder, both.GetType());
    // The qualified name calls XDevEncoder's own Reset, without virtual dispatch.
    EXPECT_EQ(LStatus_OK, both.XDevEncoder::Reset(1));
    // With several base classes the interface part can lie at another address than the object
    // itself, so the cast gives the pointer to expect.
    EXPECT_EQ(static_cast<XIEncoderVideo*>(&both), both.GetVideoInterface());
    EXPECT_EQ(static_cast<XIEncoderAudio*>(&both), both.GetAudioInterface());
    EXPECT_EQ(nullptr, both.GetNextEncoder());
    EXPECT_EQ(nullptr, both.GetDdcBus());
    EXPECT_EQ(nullptr, both.GetHotPlugPin());

    TestEncoder videoOnly(true, false);
    EXPECT_EQ(nullptr, videoOnly.GetAudioInterface());
    both.SetNextEncoder(&videoOnly);
    EXPECT_EQ(&videoOnly, both.GetNextEncoder());

    // Base Configure and ReadDpcdReg, whatever the arguments.
    XBuffer buffer;
    const tagLVideo_VidParam timing = {};
    // A non-zero start value, so that a refused read which cleared its output would be noticed.
    unsigned char value = 0x5A;
    // TestEncoder overrides neither Configure nor ReadDpcdReg, so the calls through this reference
    // reach the interface's own defaults.
    XIEncoderVideo& video = both;
    EXPECT_EQ(LStatus_OK, video.Configure(buffer, timing));
    for (unsigned int address : {0u, 0x100u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(LStatus_UNSUPPORTED, video.ReadDpcdReg(address, value));
        EXPECT_EQ(0x5A, value);
    }
}

TEST(XDevEncoderTest, ListsKeepTheCallOrderAndRefuseDuplicates)
{
    TestEncoder e;
    // The refused additions print assertion reports. They run inside the capture so that the
    // reports can be counted afterwards.
    std::string printed = Captured([&]() {
        // The larger code goes in first, so a list that sorted its entries would fail the order
        // check below. The repeated 0x300 comes after 0x100, so comparing with the last entry
        // alone would not find the duplicate.
        EXPECT_EQ(LStatus_OK, e.AddSupportedPixelFormat(static_cast<tagLPixelFormat>(0x300)));
        EXPECT_EQ(LStatus_OK, e.AddSupportedPixelFormat(static_cast<tagLPixelFormat>(0x100)));
        EXPECT_EQ(LStatus_FAIL, e.AddSupportedPixelFormat(static_cast<tagLPixelFormat>(0x300)));
        EXPECT_EQ(LStatus_OK, e.AddSupportedSignalType(static_cast<LVideo_SignalType>(32)));
        EXPECT_EQ(LStatus_OK, e.AddSupportedSignalType(static_cast<LVideo_SignalType>(1)));
        EXPECT_EQ(LStatus_FAIL, e.AddSupportedSignalType(static_cast<LVideo_SignalType>(32)));
        EXPECT_EQ(LStatus_OK, e.AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_422));
        EXPECT_EQ(LStatus_FAIL, e.AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_422));
        EXPECT_EQ(LStatus_OK, e.AddSupportedColorDepth(LVideo_ColorDepth_10));
        EXPECT_EQ(LStatus_FAIL, e.AddSupportedColorDepth(LVideo_ColorDepth_10));
        EXPECT_EQ(LStatus_OK, e.AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(4)));
        EXPECT_EQ(LStatus_FAIL, e.AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(4)));
        EXPECT_EQ(LStatus_OK, e.AddSupportedAudioFormat(LAudioFormat_Pcm_2Ch_16Bit_48000Hz));
        EXPECT_EQ(LStatus_FAIL, e.AddSupportedAudioFormat(LAudioFormat_Pcm_2Ch_16Bit_48000Hz));
    });
    size_t reports = 0;
    // Of the 14 additions above, 8 are new and 6 are repeats, one for each list. One report per
    // repeat gives 6, so a report from a successful addition would also fail the count.
    for (size_t at = printed.find("Assertion failed"); at != std::string::npos;
         at = printed.find("Assertion failed", at + 1))
        ++reports;
    EXPECT_EQ(6u, reports);
    EXPECT_EQ((std::vector<uint32_t>{0x300, 0x100}), Values(e.GetSupportedPixelFormats()));
    EXPECT_EQ((std::vector<uint32_t>{32, 1}), Values(e.GetSupportedSignalTypes()));
    // These two checks also fix the enumerators' numbers: 4:2:2 sampling is 2 and the 10 bit depth
    // is 1.
    EXPECT_EQ((std::vector<uint32_t>{2}), Values(e.GetSupportedChromaSubSamplings()));
    EXPECT_EQ((std::vector<uint32_t>{1}), Values(e.GetSupportedColorDepths()));
    EXPECT_EQ((std::vector<uint32_t>{4}), Values(e.GetSupportedAudioSignalTypes()));
    EXPECT_EQ((std::vector<uint32_t>{LAudioFormat_Pcm_2Ch_16Bit_48000Hz}), Values(e.GetSupportedAudioFormats()));
}

TEST(XDevEncoderTest, AudioLookupsAnswerOnlyForListedCodes)
{
    TestEncoder empty;
    EXPECT_EQ(0u, uint32_t(empty.GetDefaultAudioSignalType()));
    // The default type of an empty list is 0, yet 0 does not count as listed. A caller can't take
    // the default as proof of a supported type.
    EXPECT_EQ(0, empty.ValidateAudioSignalType(static_cast<LAudio_SignalType>(0)));
    EXPECT_EQ(0, empty.ValidateAudioFormat(LAudioFormat_Invalid));

    TestEncoder e;
    // 8 is added before 2, so the default expected below is the first type added, not the lowest.
    e.AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(8));
    e.AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(2));
    e.AddSupportedAudioFormat(LAudioFormat_Pcm_2Ch_24Bit_96000Hz);
    EXPECT_EQ(8u, uint32_t(e.GetDefaultAudioSignalType()));
    struct SCase
    {
        uint32_t m_uiType;
        LAudioFormat m_eFormat;
        int m_iTypeListed;
        int m_iFormatListed;
    };
    // The two lookups are independent: in the second row type 2 is listed, while the format
    // differs from the listed one in its sample rate alone and is refused.
    const std::vector<SCase> cases = {{8, LAudioFormat_Pcm_2Ch_24Bit_96000Hz, 1, 1},
                                      {2, LAudioFormat_Pcm_2Ch_24Bit_48000Hz, 1, 0},
                                      {4, LAudioFormat_Invalid, 0, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiType);
        EXPECT_EQ(c.m_iTypeListed, e.ValidateAudioSignalType(static_cast<LAudio_SignalType>(c.m_uiType)));
        EXPECT_EQ(c.m_iFormatListed, e.ValidateAudioFormat(c.m_eFormat));
    }
}

TEST(XDevEncoderTest, ADdcBusSetTwiceIsReportedAndReplaced)
{
    TestEncoder e;
    // Made-up addresses with no object behind them. The test compares the pointers and never
    // follows them, so SetDdcBus must not dereference them either.
    XI2c* first = reinterpret_cast<XI2c*>(0x1000);
    XI2c* second = reinterpret_cast<XI2c*>(0x2000);
    e.SetDdcBus(first);
    std::string printed = Captured([&]() { e.SetDdcBus(second); });
    // The search text stops at the bracket, so the test doesn't depend on what the report prints
    // after it.
    EXPECT_NE(std::string::npos, printed.find("XDevEncoder.cpp("));
    // Unlike a repeated list entry, which is refused, the second bus takes effect in spite of the
    // report.
    EXPECT_EQ(second, e.GetDdcBus());
}
