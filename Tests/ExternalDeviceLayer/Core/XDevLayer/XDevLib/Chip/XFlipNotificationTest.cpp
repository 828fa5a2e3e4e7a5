// The flip notification shared by the surface fetches: when a field
// interrupt may deliver it, relative to the programming of the surface.
#include <gtest/gtest.h>

#include <vector>

#include "OsServices.h"
#include "XFlipNotification.h"

namespace
{

class XFlipNotificationTest : public testing::Test
{
protected:
    XFlipNotificationTest() { m_oOs.SpinLock_Create(m_poLock); }
    ~XFlipNotificationTest() override
    {
        if (m_poLock != nullptr)
            m_oOs.SpinLock_Destroy(m_poLock);
    }

    OsServices m_oOs{nullptr};
    SHSpinLock* m_poLock = nullptr;
    XFlipNotification m_oFlip{m_oOs, m_poLock};
};

TEST_F(XFlipNotificationTest, FieldInterruptWhileTheSurfaceIsProgrammedDoesNotReportIt)
{
    ASSERT_NE(nullptr, m_poLock);
    struct SCase
    {
        const char* m_szLabel;
        LVideoOut_FlipType m_eFlip;
        LStatus m_eShown;          // what programming the surface answers
        uint32_t m_uiAfterShow;    // the notification word once Show returns
        uint32_t m_uiAfterNextField; // and after the next field interrupt
    } cases[] = {
        {"next-field flip", LVideoOut_FlipType_NEXT_FIELD_WAIT, LStatus_OK, 0, 7},
        {"immediate flip", LVideoOut_FlipType_IMMEDIATE, LStatus_OK, 7, 7},
        {"refused next-field flip", LVideoOut_FlipType_NEXT_FIELD_WAIT, LStatus_INVALID_PARAM, 0, 0},
        {"refused immediate flip", LVideoOut_FlipType_IMMEDIATE, LStatus_INVALID_PARAM, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        m_oFlip.Clear();
        volatile uint32_t word = 0;
        uint32_t duringShow = 99;
        // A field interrupt arrives while the surface is being programmed.
        const LStatus status = m_oFlip.Show(c.m_eFlip, 7, &word,
                                            [&]
                                            {
                                                m_oFlip.Deliver();
                                                duringShow = word;
                                                return c.m_eShown;
                                            });
        EXPECT_EQ(c.m_eShown, status);
        EXPECT_EQ(0u, duringShow);
        EXPECT_EQ(c.m_uiAfterShow, word);
        m_oFlip.Deliver();
        EXPECT_EQ(c.m_uiAfterNextField, word);
        // Delivered once only.
        word = 0;
        m_oFlip.Deliver();
        EXPECT_EQ(0u, word);
    }
}

TEST_F(XFlipNotificationTest, RefusedFlipKeepsTheEarlierPendingNotification)
{
    ASSERT_NE(nullptr, m_poLock);
    volatile uint32_t first = 0, second = 0;
    ASSERT_EQ(LStatus_OK, m_oFlip.Show(LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, &first, [] { return LStatus_OK; }));
    EXPECT_EQ(LStatus_FAIL,
              m_oFlip.Show(LVideoOut_FlipType_NEXT_FIELD_WAIT, 2, &second, [] { return LStatus_FAIL; }));
    m_oFlip.Deliver();
    EXPECT_EQ(1u, first);
    EXPECT_EQ(0u, second);
}

} // namespace

namespace
{
// A surface that its fetch leaves to a later interrupt is reported by the
// field interrupt at which it is on screen, not by the one before.
TEST_F(XFlipNotificationTest, SurfaceLeftToALaterInterruptIsReportedWhenShown)
{
    ASSERT_NE(nullptr, m_poLock);
    struct SCase
    {
        const char* m_szLabel;
        LVideoOut_FlipType m_eFlip;
        uint32_t m_uiFields;            // interrupts until the surface is on screen
        std::vector<uint32_t> m_auiWords; // the word after Show, then after each interrupt
    } cases[] = {
        {"shown at the next interrupt", LVideoOut_FlipType_NEXT_FIELD_WAIT, 1, {0, 5, 5}},
        {"shown at the interrupt after", LVideoOut_FlipType_NEXT_FIELD_WAIT, 2, {0, 0, 5}},
        {"immediate flip", LVideoOut_FlipType_IMMEDIATE, 2, {5, 5, 5}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        m_oFlip.Clear();
        volatile uint32_t word = 0;
        EXPECT_EQ(LStatus_OK, m_oFlip.ShowAfterFields(c.m_eFlip, 5, &word,
                                                      [&](uint32_t& fields)
                                                      {
                                                          fields = c.m_uiFields;
                                                          return LStatus_OK;
                                                      }));
        std::vector<uint32_t> words = {static_cast<uint32_t>(word)};
        for (int i = 0; i < 2; ++i)
        {
            m_oFlip.Deliver();
            words.push_back(static_cast<uint32_t>(word));
        }
        EXPECT_EQ(c.m_auiWords, words);
    }
}

// The field mark taken at the arming: a field call that finds it again (a
// field that started before the arming) or finds the mark of the field
// counted last counts nothing; an owner without marks counts every call.
TEST_F(XFlipNotificationTest, OnlyAFieldWithANewMarkCounts)
{
    constexpr uint64_t sc_uiNone = XFlipNotification::sc_uiNoFieldMark;
    struct SCase
    {
        const char* m_szLabel;
        uint32_t m_uiFields;                // interrupts until the surface is on screen
        uint64_t m_uiArmed;                 // the mark at the arming
        std::vector<uint64_t> m_auiMarks;   // the mark each field call finds
        std::vector<uint32_t> m_auiWords;   // the word after each call
    } cases[] = {
        {"a field from before the arming, then a new one", 1, 40, {40, 41}, {0, 5}},
        {"a new field at once", 1, 40, {41, 41}, {5, 5}},
        {"two fields, the second call late for the first", 2, 40, {41, 41, 42}, {0, 0, 5}},
        {"no marks: every call counts", 2, sc_uiNone, {sc_uiNone, sc_uiNone}, {0, 5}},
        {"marks at the calls only: every call counts", 1, sc_uiNone, {40}, {5}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        m_oFlip.Clear();
        volatile uint32_t word = 0;
        ASSERT_EQ(LStatus_OK, m_oFlip.ShowAfterFields(
                                  LVideoOut_FlipType_NEXT_FIELD_WAIT, 5, &word,
                                  [&](uint32_t& fields)
                                  {
                                      fields = c.m_uiFields;
                                      return LStatus_OK;
                                  },
                                  [&] { return c.m_uiArmed; }));
        std::vector<uint32_t> words;
        for (uint64_t mark : c.m_auiMarks)
        {
            m_oFlip.Deliver(mark);
            words.push_back(static_cast<uint32_t>(word));
        }
        EXPECT_EQ(c.m_auiWords, words);
    }
}
} // namespace
