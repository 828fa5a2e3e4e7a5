// Four IP byte streams on their own threads at once: created, fed with media
// and pictures, frame skips, decoders started and stopped, connections lost
// and recovered, disconnected by the client and torn down by themselves,
// then the shutdown. Run under the sanitizers: every thread is joined, no
// picture stays out of the decoders' pools, no media out of the receivers.
// The rounds are counted, not timed.
#include <gtest/gtest.h>

#include "PAVOServerIpTestPeer.h"

namespace PAVOServerIpStressTests
{
const uint64_t kStreamBase = 0x100;
const uint64_t kInputBase = PAVO_INPUT_ID_BIT | PAVO_DECODED_INPUT_BIT | 0x200;
const uint32_t kStreams = 4;
const uint32_t kRounds = 400;

struct IpStress : public PAVOServerIpFixture
{
    // A stopped decoded-picture thread waits out the decoder's picture wait
    // before it is joined: short waits keep the stops of the rounds quick.
    void SetUp() override
    {
        PAVOServerIpFixture::SetUp();
        AurivoxStandIn_CapPictureWait(5);
    }
    void TearDown() override
    {
        PAVOServerIpFixture::TearDown();
        AurivoxStandIn_CapPictureWait(0xFFFFFFFFu);
    }
    PAVO_Attrib_CreateIpByteStream_In Record(uint32_t n, uint32_t generation)
    {
        PAVO_Attrib_CreateIpByteStream_In in = CreateRecord(kStreamBase + n * 1000 + generation,
                                                            kInputBase + n * 1000 + generation);
        in.uiConnectionTimeout = 60000;
        in.uiRecoveryEnable = 1;
        in.uiAttemptDelay = 1;
        in.uiStartDelay = n == 1 ? 5 : 0xFFFFFFFFu; // stream 1 loses its data now and then
        return in;
    }
};

TEST_F(IpStress, FourStreamsLiveAndDieTogether)
{
    uint32_t generation[kStreams] = {};
    uint32_t index[kStreams];
    for (uint32_t n = 0; n < kStreams; ++n)
    {
        index[n] = Create(Record(n, 0));
        ASSERT_LT(index[n], 128u);
    }
    for (uint32_t round = 0; round < kRounds; ++round)
    {
        for (uint32_t n = 0; n < kStreams; ++n)
        {
            const uint32_t i = index[n];
            const uint64_t id = kStreamBase + n * 1000 + generation[n];
            tagLNetStreamer_Private* receiver = Ip().ReceiverOf(i);
            LH264D_OBJECT* decoder = Ip().DecoderOf(i);
            if (receiver != nullptr)
                AurivoxStandIn_PushMedia(receiver, std::vector<uint8_t>(64 + round % 32, 1), round * 16);
            if (decoder != nullptr)
            {
                AurivoxStandIn_StreamFormat format;
                format.eFormat = static_cast<tagLPixelFormat>(0x02000025);
                AurivoxStandIn_SetStreamFormat(decoder, format);
                AurivoxStandIn_PictureScript picture;
                picture.uiInfoFlags = round % 50 == 0 ? 4 : 0;
                picture.uiChangeFlags = round % 50 == 0 ? 3 : 0;
                picture.uiPictureFlags = round % 13 == 0 ? 0x20 : round % 17 == 0 ? 1 : 0;
                AurivoxStandIn_QueuePicture(decoder, picture);
            }
            if (round % 7 == 0 && receiver != nullptr)
                AurivoxStandIn_SendNetEvent(receiver, 3);
            if (round % 11 == n)
                Ip().Slot(i).uiBuffersQueued.store(round % 2);
            if (round % 20 == 5)
            {
                PAVO_Attrib_CreateDecoder_In create{};
                create.oBase.eType = PAVO_CreateDecoder;
                create.ui64Id = id;
                Server().CreateDecoder(&create, nullptr);
                Ip().StartDelivery(i);
            }
            if (round % 20 == 15)
            {
                PAVO_Attrib_DeleteDecoder_In del{};
                del.oBase.eType = PAVO_DeleteDecoder;
                del.ui64Id = kInputBase + n * 1000 + generation[n];
                Server().DeleteDecoder_Wrapper(&del, nullptr);
            }
            // Stream 2 is disconnected by the client, stream 3 ends itself on
            // a decoder answer of -7; both come back as new streams.
            const bool renew = round % 97 == 96;
            if (renew && n == 2)
            {
                PAVO_Attrib_DisconnectIpByteStream_In in{};
                in.oBase.eType = PAVO_DisconnectIpByteStream;
                in.ui64Id = id;
                Server().DisconnectIpByteStream_Wrapper(&in, nullptr);
            }
            if (renew && n == 3 && decoder != nullptr)
            {
                AurivoxStandIn_ScriptDecode(decoder, {{-7, 0}});
                if (receiver != nullptr)
                {
                    // Hand-off: the receive thread fetches the media and, on
                    // the decoder's -7, tears its stream down.
                    AurivoxStandIn_PushMedia(receiver, std::vector<uint8_t>(8, 2), 0);
                    AurivoxStandIn_WaitMediaFetched(receiver);
                }
                Ip().JoinReceiveThread(i);
            }
            if (renew && (n == 2 || n == 3))
            {
                ++generation[n];
                index[n] = Create(Record(n, generation[n]));
                ASSERT_LT(index[n], 128u);
            }
        }
    }
    // The shutdown stops every thread and frees every stream (TearDown checks
    // the pools and handles).
    Terminate();
    EXPECT_EQ(0u, Ip().StreamCount());
    EXPECT_EQ(0u, Ip().InputCount());
    for (uint32_t n = 0; n < kStreams; ++n)
    {
        EXPECT_FALSE(Ip().ReceiveThread(index[n]));
        EXPECT_FALSE(Ip().DecoderThread(index[n]));
        EXPECT_FALSE(Ip().DelayThread(index[n]));
    }
}

} // namespace PAVOServerIpStressTests
