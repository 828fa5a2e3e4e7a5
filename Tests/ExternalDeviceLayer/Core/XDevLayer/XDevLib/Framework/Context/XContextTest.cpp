// The device context: registrations with their results, reports and traces,
// lookups, unregistrations, the static context list and the order in which a
// context deletes what it owns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OsServices.h"
#include "SimHwAccess.h"
#include "SimIoPin.h"
#include "SimRegFile.h"
#include "XAudioIn.h"
#include "XAudioOut.h"
#include "XBoard.h"
#include "XBufferMgr.h"
#include "XContext.h"
#include "XCounterMgr.h"
#include "XDev.h"
#include "XDevCoreInit.h"
#include "XDevReferenceCnt.h"
#include "XFpgaPort.h"
#include "XI2c.h"
#include "XIPwrLedCtrl.h"
#include "XInterruptMgr.h"
#include "XIoPin.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XTrace.h"
#include "XTracesMgr.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

namespace XContextTests
{

// Deletions of the test objects, in the order they happened.
std::vector<std::string> sg_oDeleted;

// Tests capture standard output and pass it here, so an expected report count is the number of
// times the phrase was printed. Two reports in one capture give 2, and output without the phrase
// gives 0.
int CountReports(const std::string& out)
{
    int count = 0;
    // The search resumes one character past the last hit. The phrase cannot overlap itself, so no
    // report is counted twice, and without the step the loop would find the same hit for ever.
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// A device that logs its own deletion as "dev:" plus its name, so a test can see when the context
// let go of it. Validity is written after the base constructor has run, which lets a case hand
// over a device that is complete but marked invalid.
class TDev : public XDev
{
public:
    TDev(const std::string& name, EType type = eTypeCrtc, int valid = 1) : XDev(type), m_oName(name)
    {
        m_bIsValid = valid;
    }
    ~TDev() override { sg_oDeleted.push_back("dev:" + m_oName); }
    std::string m_oName;
};

class TBus : public XI2c
{
public:
    TBus(const char* name, int valid = 1) : XI2c(name, 100000) { m_bIsValid = valid; }
    // The body of a derived destructor runs while the base part is still alive, so the name held
    // by the bus can still be read here. A bus named "bus" is logged as "bus:bus".
    ~TBus() override { sg_oDeleted.push_back(std::string("bus:") + static_cast<const char*>(GetName())); }
    LStatus Open(unsigned int&, unsigned int, unsigned int) override { return LStatus_OK; }
    LStatus Close(unsigned int) override { return LStatus_OK; }
    LStatus Write(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char const*, unsigned int) override
    {
        return LStatus_OK;
    }
    LStatus Read(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char*, unsigned int) override
    {
        return LStatus_OK;
    }
};

// A pin control whose validity is chosen through its two states: a valid one gets high and low, an
// invalid one gets high for both. There is no flag to set afterwards, so an invalid control
// already differs when its base constructor runs.
class TPinCtrl : public XIoPinCtrl
{
public:
    TPinCtrl(XIoPin& pin, const std::string& name, bool valid = true)
        : XIoPinCtrl(pin, XIoPin::eStateHigh, valid ? XIoPin::eStateLow : XIoPin::eStateHigh), m_oName(name)
    {
    }
    ~TPinCtrl() override { sg_oDeleted.push_back("pinctrl:" + m_oName); }
    std::string m_oName;
};

// A channel base built from its index; a video input also takes the services.
template <class BASE> class TChannelBase : public BASE
{
public:
    explicit TChannelBase(unsigned int index) : BASE(index) {}
};
// This specialisation exists because the general template passes just an index, while a video
// input also needs services and a name. TChannel derives from TChannelBase and so builds every
// channel that fits this shape with the same three arguments.
template <> class TChannelBase<XVideoIn> : public XVideoIn
{
public:
    explicit TChannelBase(unsigned int index) : XVideoIn(Services(), index, "") {}
    // Builds the services on the first call and shares them with each later one. The order of the
    // statics matters: the core takes the address of the OS object and the services take the
    // address of the core. At exit they are destroyed in reverse, so neither outlives what it
    // points to.
    static XServices& Services()
    {
        static OsServices s_oOs(nullptr);
        static XServicesCore s_oCore(nullptr, &s_oOs, nullptr, nullptr, nullptr, nullptr);
        static XServices s_oServices(&s_oCore, nullptr, nullptr, nullptr);
        return s_oServices;
    }
};

// Adds the deletion log and the validity choice on top of whichever base the channel kind needs.
// The log entry is the bare name with no prefix, so tests tell channels apart by names such as
// "vin" and "ain".
template <class BASE> class TChannel : public TChannelBase<BASE>
{
public:
    TChannel(const std::string& name, unsigned int index, int valid = 1) : TChannelBase<BASE>(index), m_oName(name)
    {
        // The base depends on the template parameter, so the member has to be reached through
        // this; the bare name would not be looked up in the base.
        this->m_bIsValid = valid;
    }
    ~TChannel() override { sg_oDeleted.push_back(m_oName); }
    std::string m_oName;
};
typedef TChannel<XVideoIn> TVideoIn;
// The output is built over services of its own; nothing here touches them.
XServices sg_oNoServices(nullptr, nullptr, nullptr, nullptr);
// The whole TChannel is specialised here, not just its base, because this constructor forwards the
// channel's name to XVideoOut and uses a different services object. It has to keep the same
// constructor parameters and the same log entry as the general template, since ChannelCases
// creates all four kinds in one way.
template <> class TChannel<XVideoOut> : public XVideoOut
{
public:
    TChannel(const std::string& name, unsigned int index, int valid = 1)
        : XVideoOut(sg_oNoServices, index, name.c_str()), m_oName(name)
    {
        this->m_bIsValid = valid;
    }
    ~TChannel() override { sg_oDeleted.push_back(m_oName); }
    std::string m_oName;
};
typedef TChannel<XVideoOut> TVideoOut;
// The audio channels are built over the video input's services too.
template <> class TChannelBase<XAudioIn> : public XAudioIn
{
public:
    // The audio input takes its index before the services, while the audio output takes the
    // services first. These two specialisations hide that difference, so TChannel can build both
    // from an index alone.
    explicit TChannelBase(unsigned int index) : XAudioIn(index, TChannelBase<XVideoIn>::Services(), "") {}
};
template <> class TChannelBase<XAudioOut> : public XAudioOut
{
public:
    explicit TChannelBase(unsigned int index) : XAudioOut(TChannelBase<XVideoIn>::Services(), index, "") {}
};
typedef TChannel<XAudioIn> TAudioIn;
typedef TChannel<XAudioOut> TAudioOut;

// A port that accepts each operation without doing anything, so tests see just how the context
// stores, finds and deletes it. Its identity is the index given to the base; the name serves the
// deletion log.
class TPort : public XFpgaPort
{
public:
    explicit TPort(unsigned int index, const std::string& name = "") : XFpgaPort(index), m_oName(name)
    {
        // A port without a name logs itself by index, so TPort(2) appears as "port:2". Cases that
        // register two ports with the same index pass names, as their log entries would otherwise
        // be equal.
        if (m_oName.empty())
            m_oName = "port:" + std::to_string(index);
    }
    ~TPort() override { sg_oDeleted.push_back(m_oName); }
    LStatus Configure() override { return LStatus_OK; }
    LStatus Enable(int) override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    LStatus Reset() override { return LStatus_OK; }
    LStatus ComputeDescriptor(XPlane const*, tagXFpgaPort_SurfaceDescriptorRawData*) const override
    {
        return LStatus_OK;
    }
    LStatus SetDescriptor(unsigned int, tagXFpgaPort_SurfaceDescriptorRawData const*) override { return LStatus_OK; }
    LStatus GetDescriptor(unsigned int, tagXFpgaPort_SurfaceDescriptorRawData*) const override { return LStatus_OK; }
    // The value differs for each port index: port 0 gives 10 and port 1 gives 11.
    unsigned int GetInterruptType() const override { return 10 + GetPortIndex(); }
    LStatus ClearPortStatus() override { return LStatus_OK; }
    int IsStatusOk() const override { return 1; }
    std::string m_oName;
};

// Creates no buffers: each creating or retrieving call returns null and the others report success.
// It is there to be registered and deleted, so a test that needs a real buffer cannot use it.
class TBufferMgr : public XBufferMgr
{
public:
    ~TBufferMgr() override { sg_oDeleted.push_back("buffer-mgr"); }
    XBuffer* CreateAsVideo(uint32_t, uint32_t, tagLPixelFormat, void*) override { return nullptr; }
    XBuffer* CreateAsLinear(uint32_t, void*) override { return nullptr; }
    XBuffer* CreateAsKernel(uint32_t, unsigned char**, void*, uint64_t*) override { return nullptr; }
    XBuffer* RetrieveBuffer(uint64_t, uint32_t&) override { return nullptr; }
    LStatus Destroy(XBuffer*) override { return LStatus_OK; }
    LStatus BeginAccess(XBuffer*, uint32_t, unsigned char**) override { return LStatus_OK; }
    LStatus BeginAccess(XBuffer*, uint32_t, uint32_t*, uint32_t*) override { return LStatus_OK; }
    LStatus EndAccess(XBuffer*) override { return LStatus_OK; }
};

class TCounterMgr : public XCounterMgr
{
public:
    TCounterMgr() : XCounterMgr(nullptr, nullptr, 0, 0) {}
    ~TCounterMgr() override { sg_oDeleted.push_back("counter-mgr"); }
};

// 32 sources of every type, so the context's test handler (software source
// 21) is covered.
class TAlgo : public XInterruptAlgo
{
public:
    int Init() override { return 0; }
    int HandleInterrupt() override { return 0; }
    int EnableInterrupt(XInterruptHandler::EInterruptType, unsigned) override { return 1; }
    int DisableInterrupt(XInterruptHandler::EInterruptType, unsigned) override { return 1; }
    unsigned GetNbOfInterrupt(XInterruptHandler::EInterruptType) override { return 32; }
};

class TInterruptMgr : public XInterruptMgr
{
public:
    explicit TInterruptMgr(OsServices& os) : XInterruptMgr(os, new TAlgo) {}
    ~TInterruptMgr() override { sg_oDeleted.push_back("interrupt-mgr"); }
};

// A device holding an interrupt registration, removed when it is deleted.
class TIrqDev : public TDev
{
public:
    TIrqDev(XInterruptMgr& mgr, int* removeResult)
        : TDev("irq"), m_poMgr(&mgr), m_piRemoveResult(removeResult),
          m_oHandler(nullptr, this, XInterruptHandler::eCrtcVLine, 1, 0)
    {
        // The handler is added before it is enabled, and the destructor undoes both in the
        // opposite order. The handler is a member and the manager gets its address, so it has to
        // be removed before this device's memory goes.
        mgr.AddHandler(&m_oHandler);
        mgr.EnableHandler(&m_oHandler);
    }
    // The result of the removal goes to an int owned by the test, because the device itself is
    // gone by the time the test can look. The manager must still exist here, which ties this
    // device to the order in which the context deletes its objects.
    ~TIrqDev() override
    {
        m_poMgr->DisableHandler(&m_oHandler);
        *m_piRemoveResult = m_poMgr->RemoveHandler(&m_oHandler);
    }
    XInterruptMgr* m_poMgr;
    int* m_piRemoveResult;
    XInterruptHandler m_oHandler;
};

// One trace record in decoded form. The two vectors run in parallel: entry i of the formats
// belongs to entry i of the values. Argument slots without a format are left out, so both may hold
// fewer than three entries.
struct SRecord
{
    unsigned short usCode;
    bool bIsStatus;
    std::vector<unsigned long> aulArgs; // value of each argument with bytes
    std::vector<unsigned int> auiFormats;
};

// Gives each test one live context over simulated registers and checks at the end that no context
// is left. A test may delete the context itself, but then has to set the pointer to null or assign
// a new one, because the destructor deletes whatever it finds there.
class ContextTest : public testing::Test
{
protected:
    // The deletion log is global, so entries from an earlier test would still be in it. This body
    // runs after the member initialisers, so the log is empty when the test starts.
    ContextTest() { sg_oDeleted.clear(); }
    ~ContextTest() override
    {
        delete m_poContext;
        // The static list is expected to be gone once the last context is deleted. A context that
        // a test forgot to delete keeps the list alive and fails here.
        EXPECT_EQ(nullptr, XContext::ms_pdapoContexts);
    }

    XContext* NewContext() { return new XContext(&m_oOs, new SimHwAccess(&m_oRegs)); }

    // Replaces the context and then clears the log, in that order, so deletions made by the old
    // context are not charged to the next case. Anything the old context owned is gone after this
    // call, and pointers to it must not be used.
    void Renew()
    {
        delete m_poContext;
        m_poContext = NewContext();
        sg_oDeleted.clear();
    }

    // Decodes the whole trace buffer of a context into records, oldest position in the copy first.
    // If the buffer cannot be read, the result is empty. Run calls this twice on the same context,
    // so it depends on reading leaving the records in place.
    std::vector<SRecord> Records(XContext& context)
    {
        std::vector<unsigned char> out(0x8000);
        // The size goes in as the room available and is then used as the number of bytes to walk.
        // The value equals the total trace size that ConstructionBuildsTheCoreServices expects, so
        // the full buffer fits.
        unsigned int size = 0x8000;
        unsigned long overwritten = 0;
        std::vector<SRecord> records;
        if (!context.m_poTracesMgr->GetTraceBuff(out.data(), size, overwritten))
            return records;
        // Records differ in length with their arguments, so each step advances by the size that
        // the current record states about itself. A fixed step would land inside a record and
        // decode its arguments as a header.
        for (unsigned int at = 0; at < size; at += XTrace::GetSizeOf(out.data() + at))
        {
            XTrace view;
            view.UpdateTraceCode(out.data() + at);
            SRecord record{view.GetCode(), view.IsStatus(), {}, {}};
            // Arguments are numbered from 1, not 0, and a record has at most three. A slot whose
            // format is none carries no bytes and is skipped, so a record with a single argument
            // yields one value and one format.
            for (unsigned int i = 1; i <= 3; ++i)
            {
                unsigned int format = 0;
                unsigned long value = view.GetTraceArgData(i, format);
                if (format == XTrace::eFmtNone)
                    continue;
                record.aulArgs.push_back(value);
                record.auiFormats.push_back(format);
            }
            records.push_back(record);
        }
        return records;
    }

    struct SOutcome
    {
        int iResult;
        int iReports;
        std::vector<SRecord> aoRecords; // recorded by the call
    };

    // Runs one call and returns its result, the number of reports it printed and the trace records
    // it added. Reports and records from the preparation are excluded, because the capture starts
    // just before the call and the earlier records are cut off by count.
    SOutcome Run(const std::function<int(XContext&)>& action)
    {
        // The number of records before the call marks where its own begin. With 5 records before
        // and 7 after, the first 5 are erased and 2 remain. This holds as long as the buffer has
        // not overwritten old records during the call.
        size_t before = Records(*m_poContext).size();
        testing::internal::CaptureStdout();
        int result = action(*m_poContext);
        std::string out = testing::internal::GetCapturedStdout();
        std::vector<SRecord> records = Records(*m_poContext);
        records.erase(records.begin(), records.begin() + static_cast<long>(before));
        return {result, CountReports(out), records};
    }

    // The OS object and the registers are declared before the context because NewContext takes
    // their addresses while the members are being initialised. Moving the context pointer above
    // them would hand it objects that are not yet constructed.
    OsServices m_oOs{nullptr};
    SimRegFile m_oRegs;
    XContext* m_poContext = NewContext();
};

// One registration case: what is registered before, the call, and what must
// follow from it.
struct SRegCase
{
    const char* pszName;
    // May be null when the case needs nothing registered beforehand. Its deletions are cleared
    // from the log and its reports are not captured, so a case can build an awkward object here
    // without affecting the expected values.
    std::function<void(XContext&)> prepare;
    std::function<int(XContext&)> call;
    // In these tables 0 means accepted, -2 means a null argument and -1 covers the other failures.
    // A result of -1 does not say whether the object was kept: an invalid device stays registered
    // while an invalid enable pin control is deleted, so the count and the deletion list have to
    // be read with it.
    int iResult;
    int iReports;
    std::vector<unsigned short> ausCodes; // records of the call, status records as 0
    std::vector<unsigned long> aulArgs;   // arguments of the first record
    std::vector<unsigned int> auiFormats;
    // Reads the number of registered objects after the call. Kinds that the test cannot enumerate
    // use a function that returns 0, so for those the count proves nothing and the result, records
    // and deletions carry the case.
    std::function<unsigned int(XContext&)> count;
    unsigned int uiCount;
    std::vector<std::string> aoDeletedAtOnce; // by the call itself
};

class ContextRegistrationTest : public ContextTest
{
protected:
    // Runs each case on a fresh context, so no registration leaks from one row into the next. All
    // checks are non-fatal, so one failing row does not hide the rows after it, and the trace
    // names the row that failed.
    void RunCases(const std::vector<SRegCase>& cases)
    {
        for (const SRegCase& c : cases)
        {
            SCOPED_TRACE(c.pszName);
            Renew();
            if (c.prepare)
                c.prepare(*m_poContext);
            // Cleared a second time, after the preparation, so the list holds just what the call
            // itself deleted. The comparison at the end of the loop has to come before the next
            // Renew, which deletes the rest and clears the list.
            sg_oDeleted.clear();
            SOutcome outcome = Run(c.call);
            EXPECT_EQ(c.iResult, outcome.iResult);
            EXPECT_EQ(c.iReports, outcome.iReports);
            std::vector<unsigned short> codes;
            for (const SRecord& r : outcome.aoRecords)
                codes.push_back(r.bIsStatus ? 0 : r.usCode);
            EXPECT_EQ(c.ausCodes, codes);
            // Arguments are compared for the first record alone; a status record that follows is
            // checked by its place in the code list. When the call recorded nothing, the expected
            // arguments are not looked at, so rows without codes leave them empty.
            if (!outcome.aoRecords.empty())
            {
                EXPECT_EQ(c.aulArgs, outcome.aoRecords[0].aulArgs);
                EXPECT_EQ(c.auiFormats, outcome.aoRecords[0].auiFormats);
            }
            EXPECT_EQ(c.uiCount, c.count(*m_poContext));
            EXPECT_EQ(c.aoDeletedAtOnce, sg_oDeleted);
        }
    }

    SimIoPin m_oPin{m_oOs, "PIN"};
};

// An invalid device is kept even though the call returns -1: the count is 1 and a status record
// follows the normal one. A duplicate is refused with a report and without a record, and it is not
// deleted, because the pointer still belongs to the first registration.
TEST_F(ContextRegistrationTest, RegisterDevice)
{
    // Static so that the lambdas can use it without capturing it, which lets the preparation pass
    // the object on to the call. Each preparation sets it anew, since the previous object was
    // deleted with its context.
    static TDev* s_poFirst = nullptr;
    // Counts by asking for ordinal 0, 1, 2 and so on of one type until null comes back. Devices of
    // other types are not counted: in the valid row a CRTC device is registered first, so the
    // record's first argument is 2 while this count is 1.
    auto count = [](XContext& c)
    {
        unsigned int n = 0;
        while (c.GetXDevice(XDev::eTypeDvo, n) != nullptr)
            ++n;
        return n;
    };
    RunCases({
        {"null", nullptr, [](XContext& c) { return c.RegisterDevice(nullptr); }, -2, 0, {}, {}, {}, count, 0, {}},
        {"duplicate",
         [](XContext& c)
         {
             s_poFirst = new TDev("a", XDev::eTypeDvo);
             c.RegisterDevice(s_poFirst);
         },
         [](XContext& c) { return c.RegisterDevice(s_poFirst); },
         -1,
         1,
         {},
         {},
         {},
         count,
         1,
         {}},
        {"invalid",
         nullptr,
         [](XContext& c) { return c.RegisterDevice(new TDev("a", XDev::eTypeDvo, 0)); },
         -1,
         0,
         {0x1202, 0},
         {1, 0x209},
         {XTrace::eFmtDec8, XTrace::eFmtMsg16},
         count,
         1,
         {}},
        {"valid",
         [](XContext& c) { c.RegisterDevice(new TDev("x", XDev::eTypeCrtc)); },
         [](XContext& c) { return c.RegisterDevice(new TDev("a", XDev::eTypeDvo)); },
         0,
         0,
         {0x1202},
         {2, 0x209},
         {XTrace::eFmtDec8, XTrace::eFmtMsg16},
         count,
         1,
         {}},
    });
}

// The bus name is recorded as an eight-character string, so a longer name is cut: "MainI2cBus0" is
// expected as "MainI2cB", while "ShortBus" has exactly eight characters and fits whole. An invalid
// bus still produces its record, followed by a status record.
TEST_F(ContextRegistrationTest, RegisterI2cBus)
{
    static TBus* s_poFirst = nullptr;
    auto count = [](XContext&) { return 0u; }; // owned buses are not enumerable
    RunCases({
        {"null", nullptr, [](XContext& c) { return c.RegisterI2cBus(nullptr); }, -2, 0, {}, {}, {}, count, 0, {}},
        {"duplicate",
         [](XContext& c)
         {
             s_poFirst = new TBus("BUS");
             c.RegisterI2cBus(s_poFirst);
         },
         [](XContext& c) { return c.RegisterI2cBus(s_poFirst); },
         -1,
         1,
         {},
         {},
         {},
         count,
         0,
         {}},
        {"invalid",
         nullptr,
         [](XContext& c) { return c.RegisterI2cBus(new TBus("ShortBus", 0)); },
         -1,
         0,
         {0x1203, 0},
         {1, XTrace::SetString8("ShortBus")},
         {XTrace::eFmtDec8, XTrace::eFmtStr8},
         count,
         0,
         {}},
        {"valid",
         nullptr,
         [](XContext& c) { return c.RegisterI2cBus(new TBus("MainI2cBus0")); },
         0,
         0,
         {0x1203},
         {1, XTrace::SetString8("MainI2cB")},
         {XTrace::eFmtDec8, XTrace::eFmtStr8},
         count,
         0,
         {}},
    });
}

// An enumerable bus that is invalid is not kept, unlike an invalid device: the count stays 0 and
// the record also shows 0. The valid row shows 1 in both places.
TEST_F(ContextRegistrationTest, RegisterEnumerableI2cBus)
{
    // Not owned: the buses live in the test.
    static TBus s_oBus("E0");
    // Both buses last until the program exits, so they outlive every context that refers to them
    // here. Their destructors then write to the deletion log, which was created before them and is
    // therefore destroyed after them.
    static TBus s_oInvalid("E1", 0);
    auto count = [](XContext& c) { return c.GetI2cBusCount(); };
    RunCases({
        {"null",
         nullptr,
         [](XContext& c) { return c.RegisterEnumerableI2cBus(nullptr); },
         -2,
         0,
         {},
         {},
         {},
         count,
         0,
         {}},
        {"duplicate",
         [](XContext& c) { c.RegisterEnumerableI2cBus(&s_oBus); },
         [](XContext& c) { return c.RegisterEnumerableI2cBus(&s_oBus); },
         -1,
         1,
         {},
         {},
         {},
         count,
         1,
         {}},
        {"invalid",
         nullptr,
         [](XContext& c) { return c.RegisterEnumerableI2cBus(&s_oInvalid); },
         -1,
         0,
         {0x1204, 0},
         {0},
         {XTrace::eFmtDec8},
         count,
         0,
         {}},
        {"valid",
         nullptr,
         [](XContext& c) { return c.RegisterEnumerableI2cBus(&s_oBus); },
         0,
         0,
         {0x1204},
         {1},
         {XTrace::eFmtDec8},
         count,
         1,
         {}},
    });
    // The context never deleted them.
    EXPECT_EQ("E0", std::string(static_cast<const char*>(s_oBus.GetName())));
}

// Null and invalid pins are both reported, while the same two cases for an enumerable bus are not.
// An invalid pin also leaves no record at all, where an invalid bus leaves one plus a status
// record.
TEST_F(ContextRegistrationTest, RegisterEnumerableIoPin)
{
    static SimIoPin* s_poPin = nullptr;
    static SimIoPin* s_poInvalid = nullptr;
    SimIoPin pin(m_oOs, "P0");
    SimIoPin invalid(m_oOs, "P1");
    invalid.m_bIsValid = 0;
    // The pins are locals of this run, so the static pointers are set each time and not in their
    // initialisers, which would run just once and keep the addresses from the first run.
    s_poPin = &pin;
    s_poInvalid = &invalid;
    auto count = [](XContext& c) { return c.GetIoPinCount(); };
    RunCases({
        {"null",
         nullptr,
         [](XContext& c) { return c.RegisterEnumerableIoPin(nullptr); },
         -2,
         1,
         {},
         {},
         {},
         count,
         0,
         {}},
        {"duplicate",
         [](XContext& c) { c.RegisterEnumerableIoPin(s_poPin); },
         [](XContext& c) { return c.RegisterEnumerableIoPin(s_poPin); },
         -1,
         1,
         {},
         {},
         {},
         count,
         1,
         {}},
        {"invalid",
         nullptr,
         [](XContext& c) { return c.RegisterEnumerableIoPin(s_poInvalid); },
         -1,
         1,
         {},
         {},
         {},
         count,
         0,
         {}},
        {"valid",
         nullptr,
         [](XContext& c) { return c.RegisterEnumerableIoPin(s_poPin); },
         0,
         0,
         {0x1205},
         {1},
         {XTrace::eFmtDec8},
         count,
         1,
         {}},
    });
}

// The three refusals differ in what happens to the object: a null has none, a duplicate stays with
// the context and is not deleted, and an invalid control is deleted by the call. The context is
// not asked for a count of these controls, so the deletion list is what tells the last two apart.
TEST_F(ContextRegistrationTest, RegisterEnableIoPin)
{
    static TPinCtrl* s_poFirst = nullptr;
    static XIoPin* s_poPin = &m_oPin;
    auto count = [](XContext&) { return 0u; };
    RunCases({
        {"null", nullptr, [](XContext& c) { return c.RegisterEnableIoPin(nullptr); }, -2, 1, {}, {}, {}, count, 0, {}},
        {"duplicate",
         [](XContext& c)
         {
             s_poFirst = new TPinCtrl(*s_poPin, "a");
             c.RegisterEnableIoPin(s_poFirst);
         },
         [](XContext& c) { return c.RegisterEnableIoPin(s_poFirst); },
         -1,
         1,
         {},
         {},
         {},
         count,
         0,
         {}},
        // Refused, and deleted since it was handed over (the control's own
        // constructor reports the equal states, before the call).
        {"invalid",
         [](XContext&) { s_poFirst = new TPinCtrl(*s_poPin, "bad", false); },
         [](XContext& c) { return c.RegisterEnableIoPin(s_poFirst); },
         -1,
         1,
         {},
         {},
         {},
         count,
         0,
         {"pinctrl:bad"}},
        {"valid",
         nullptr,
         [](XContext& c) { return c.RegisterEnableIoPin(new TPinCtrl(*s_poPin, "a")); },
         0,
         0,
         {0x120B},
         {1},
         {XTrace::eFmtDec8},
         count,
         0,
         {}},
    });
}

// Builds the same five cases for any channel kind from its registering, counting and lookup
// methods. The kinds share their rules, so a changed rule is edited once here; the trace code is
// the one expected value that varies between them.
template <class CHANNEL>
std::vector<SRegCase> ChannelCases(unsigned short code, int (XContext::*reg)(CHANNEL*),
                                   unsigned int (XContext::*count)() const, CHANNEL* (XContext::*get)(unsigned int))
{
    // Each channel type gets its own set of these statics, because they belong to the instantiated
    // function. The lambdas returned below use them after this function has ended, which would not
    // work with references to its parameters.
    static CHANNEL* s_poFirst = nullptr;
    static int (XContext::*s_pfnReg)(CHANNEL*) = reg;
    static unsigned int (XContext::*s_pfnCount)() const = count;
    static CHANNEL* (XContext::*s_pfnGet)(unsigned int) = get;
    // The initialisers above run on the first call alone, so the pointers are assigned again for
    // any later call with the same channel type.
    s_pfnReg = reg;
    s_pfnCount = count;
    s_pfnGet = get;
    auto counter = [](XContext& c) { return (c.*s_pfnCount)(); };
    return {
        {"null", nullptr, [](XContext& c) { return (c.*s_pfnReg)(nullptr); }, -2, 1, {}, {}, {}, counter, 0, {}},
        {"same object twice",
         [](XContext& c)
         {
             // Index 3 with a single channel registered shows that the index is a key chosen by
             // the channel, not its position. Registering this same object again must not delete
             // it, since the context already owns it; the empty deletion list checks that.
             s_poFirst = new TChannel<CHANNEL>("first", 3);
             (c.*s_pfnReg)(s_poFirst);
         },
         [](XContext& c) { return (c.*s_pfnReg)(s_poFirst); },
         -1,
         1,
         {},
         {},
         {},
         counter,
         1,
         {}},
        {"duplicate index",
         [](XContext& c)
         {
             s_poFirst = new TChannel<CHANNEL>("first", 3);
             (c.*s_pfnReg)(s_poFirst);
         },
         [](XContext& c)
         {
             // The refused newcomer is deleted inside the call, so its pointer is deliberately not
             // kept. The lookup then has to return the first channel, which shows that the
             // newcomer did not replace it before it was deleted.
             int result = (c.*s_pfnReg)(new TChannel<CHANNEL>("second", 3));
             EXPECT_EQ(s_poFirst, (c.*s_pfnGet)(3));
             return result;
         },
         -1,
         1,
         {},
         {},
         {},
         counter,
         1,
         {"second"}},
        {"invalid",
         nullptr,
         [](XContext& c)
         {
             int result = (c.*s_pfnReg)(new TChannel<CHANNEL>("bad", 2, 0));
             // An invalid channel can still be looked up after the call returned -1, so a caller
             // must not delete it on that result. The count of 1 and the empty deletion list say
             // the same.
             EXPECT_NE(nullptr, (c.*s_pfnGet)(2));
             return result;
         },
         -1,
         0,
         {code, 0},
         {1},
         {XTrace::eFmtDec32},
         counter,
         1,
         {}},
        {"valid",
         [](XContext& c) { (c.*s_pfnReg)(new TChannel<CHANNEL>("x", 0)); },
         [](XContext& c) { return (c.*s_pfnReg)(new TChannel<CHANNEL>("a", 1)); },
         0,
         0,
         {code},
         {2},
         {XTrace::eFmtDec32},
         counter,
         2,
         {}},
    };
}

// Each kind sits in its own block so that its trace message ends with it; otherwise a failure in
// the audio cases would also carry the video labels.
TEST_F(ContextRegistrationTest, RegisterChannels)
{
    {
        SCOPED_TRACE("video in");
        RunCases(ChannelCases<XVideoIn>(0x1206, &XContext::RegisterVideoIn, &XContext::GetNbOfVideoIn,
                                        &XContext::GetVideoIn));
    }
    {
        SCOPED_TRACE("video out");
        RunCases(ChannelCases<XVideoOut>(0x1207, &XContext::RegisterVideoOut, &XContext::GetNbOfVideoOut,
                                         &XContext::GetVideoOut));
    }
    {
        SCOPED_TRACE("audio in");
        RunCases(ChannelCases<XAudioIn>(0x120C, &XContext::RegisterAudioIn, &XContext::GetNbOfAudioIn,
                                        &XContext::GetAudioIn));
    }
    {
        SCOPED_TRACE("audio out");
        RunCases(ChannelCases<XAudioOut>(0x120D, &XContext::RegisterAudioOut, &XContext::GetNbOfAudioOut,
                                         &XContext::GetAudioOut));
    }
}

// Ports are keyed by their own index, and a second port with a taken index is deleted at once
// while the first stays. The record of a successful registration carries no arguments, so both
// expected lists are empty.
TEST_F(ContextRegistrationTest, RegisterFpgaPort)
{
    static TPort* s_poFirst = nullptr;
    auto count = [](XContext& c) { return c.GetFpgaPortCount(); };
    RunCases({
        {"null", nullptr, [](XContext& c) { return c.RegisterFpgaPort(nullptr); }, -2, 1, {}, {}, {}, count, 0, {}},
        {"duplicate index",
         [](XContext& c)
         {
             s_poFirst = new TPort(1, "first");
             c.RegisterFpgaPort(s_poFirst);
         },
         [](XContext& c)
         {
             int result = c.RegisterFpgaPort(new TPort(1, "second"));
             EXPECT_EQ(s_poFirst, c.GetFpgaPort(1));
             return result;
         },
         -1,
         1,
         {},
         {},
         {},
         count,
         1,
         {"second"}},
        {"valid",
         nullptr,
         [](XContext& c) { return c.RegisterFpgaPort(new TPort(2)); },
         0,
         0,
         {0x120A},
         {},
         {},
         count,
         1,
         {}},
    });
}

TEST_F(ContextRegistrationTest, RegisterBoard)
{
    // Gives 1 or 0, as there is one place for a board. The null row therefore expects 1: the board
    // made by the constructor is still there after the refused call.
    auto count = [](XContext& c) { return c.m_poBoard != nullptr ? 1u : 0u; };
    RunCases({
        {"null", nullptr, [](XContext& c) { return c.RegisterBoard(nullptr); }, -2, 0, {}, {}, {}, count, 1, {}},
        // A constructed context always has its board.
        {"second board",
         nullptr,
         [](XContext& c) { return c.RegisterBoard(new XBoard()); },
         -1,
         1,
         {},
         {},
         {},
         count,
         1,
         {}},
        {"first board",
         [](XContext& c)
         {
             // The constructor's board has to be removed for the accepting path to be reached.
             // Setting the pointer to null matters as much as the deletion, because the call would
             // otherwise find a board in place and refuse the new one.
             delete c.m_poBoard;
             c.m_poBoard = nullptr;
         },
         [](XContext& c) { return c.RegisterBoard(new XBoard()); },
         0,
         0,
         {0x1201},
         {},
         {},
         count,
         1,
         {}},
    });
}

// The ordinal counts within one type, while the plain index counts across all devices in
// registration order. With a, o and b registered, b is CRTC number 1 although it came third, and
// index 1 is o. Index 3 is one past the end and is answered with null and a report.
TEST_F(ContextTest, DevicesAreFoundByTypeAndOrdinalAndByIndex)
{
    EXPECT_EQ(nullptr, m_poContext->GetXDevice(XDev::eTypeCrtc, 0));
    TDev* a = new TDev("a", XDev::eTypeCrtc);
    TDev* other = new TDev("o", XDev::eTypeDvo);
    TDev* b = new TDev("b", XDev::eTypeCrtc);
    m_poContext->RegisterDevice(a);
    m_poContext->RegisterDevice(other);
    m_poContext->RegisterDevice(b);
    EXPECT_EQ(a, m_poContext->GetXDevice(XDev::eTypeCrtc, 0));
    EXPECT_EQ(b, m_poContext->GetXDevice(XDev::eTypeCrtc, 1));
    EXPECT_EQ(nullptr, m_poContext->GetXDevice(XDev::eTypeCrtc, 2));
    EXPECT_EQ(other, m_poContext->GetXDevice(XDev::eTypeDvo, 0));
    EXPECT_EQ(other, m_poContext->GetXDevice(1u));
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, m_poContext->GetXDevice(3u));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
}

TEST_F(ContextTest, BusesAndPinsAreFoundByIndexAndExactName)
{
    // Two buses share the name "Bus", so the lookup by name must return the first one registered.
    // The names "Bus2" and "bus" show that neither a matching beginning nor a different case is
    // enough.
    TBus b0("Bus"), b1("Bus2"), b2("Bus");
    SimIoPin p0(m_oOs, "HPD"), p1(m_oOs, "hpd"), p2(m_oOs, "HPD");
    for (TBus* bus : {&b0, &b1, &b2})
        m_poContext->RegisterEnumerableI2cBus(bus);
    for (SimIoPin* pin : {&p0, &p1, &p2})
        m_poContext->RegisterEnumerableIoPin(pin);
    // The lookups exist for constant and non-constant contexts, and this reference selects the
    // constant ones, so both are exercised.
    const XContext& constContext = *m_poContext;

    EXPECT_EQ(&b1, m_poContext->GetI2cBus(1u));
    EXPECT_EQ(nullptr, m_poContext->GetI2cBus(3u));
    EXPECT_EQ(0, m_poContext->FindI2cBusIndex("Bus"));
    EXPECT_EQ(-1, m_poContext->FindI2cBusIndex("bus"));
    EXPECT_EQ(&b0, m_poContext->GetI2cBus(CMString("Bus")));
    EXPECT_EQ(&b0, constContext.GetI2cBus(CMString("Bus")));
    EXPECT_EQ(nullptr, m_poContext->GetI2cBus(CMString("Missing")));

    EXPECT_EQ(&p1, m_poContext->GetIoPin(1u));
    EXPECT_EQ(nullptr, m_poContext->GetIoPin(3u));
    EXPECT_EQ(1, m_poContext->FindIoPinIndex("hpd"));
    EXPECT_EQ(0, constContext.FindIoPinIndex("HPD"));
    EXPECT_EQ(&p0, m_poContext->GetIoPin(CMString("HPD")));
    EXPECT_EQ(nullptr, constContext.GetIoPin(CMString("Hpd")));
}

// Ports are listed in reverse order of registration: 0, 1, 2 come back as 2, 1, 0. Removal takes
// the port's index, not its place in that list, and deletes the port at once. Removing the rest
// follows the same newest-first order, so after port 1 the log gains port 2 and then port 0.
TEST_F(ContextTest, FpgaPortsIterateNewestFirstAndUnregisterByIndex)
{
    for (unsigned int i = 0; i < 3; ++i)
        m_poContext->RegisterFpgaPort(new TPort(i));
    CMArray<unsigned int, unsigned int const&> indexes = m_poContext->GetFpgaPortIndex();
    ASSERT_EQ(3, indexes.GetCount());
    EXPECT_EQ(2u, indexes[0]);
    EXPECT_EQ(1u, indexes[1]);
    EXPECT_EQ(0u, indexes[2]);

    EXPECT_EQ(-1, m_poContext->UnRegisterFpgaPort(7));
    EXPECT_EQ(0, m_poContext->UnRegisterFpgaPort(1));
    EXPECT_EQ(std::vector<std::string>{"port:1"}, sg_oDeleted);
    EXPECT_EQ(nullptr, m_poContext->GetFpgaPort(1));
    EXPECT_EQ(2u, m_poContext->GetFpgaPortCount());
    EXPECT_EQ(0, m_poContext->UnregisterAllFpgaPort());
    EXPECT_EQ((std::vector<std::string>{"port:1", "port:2", "port:0"}), sg_oDeleted);
    EXPECT_EQ(0u, m_poContext->GetFpgaPortCount());
}

TEST_F(ContextTest, UnregisteringAChannelDeletesOnlyTheRegisteredOne)
{
    TVideoIn* registered = new TVideoIn("vin", 0);
    m_poContext->RegisterVideoIn(registered);
    // Sharing index 0 with the registered channel is the point of this object: unregistering must
    // compare the object itself. If the index alone decided, the call would remove the registered
    // channel on behalf of another one.
    TVideoIn stranger("stranger", 0); // same index, never registered
    TVideoIn unknown("unknown", 5);

    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, m_poContext->UnRegisterVideoIn(&stranger));
    EXPECT_EQ(-1, m_poContext->UnRegisterVideoIn(&unknown));
    EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_TRUE(sg_oDeleted.empty());
    EXPECT_EQ(registered, m_poContext->GetVideoIn(0));

    EXPECT_EQ(0, m_poContext->UnRegisterVideoIn(registered));
    EXPECT_EQ(std::vector<std::string>{"vin"}, sg_oDeleted);
    EXPECT_EQ(0u, m_poContext->GetNbOfVideoIn());

    TVideoOut* out = new TVideoOut("vout", 1);
    TAudioIn* ain = new TAudioIn("ain", 1);
    TAudioOut* aout = new TAudioOut("aout", 1);
    m_poContext->RegisterVideoOut(out);
    m_poContext->RegisterAudioIn(ain);
    m_poContext->RegisterAudioOut(aout);
    // These objects live on the stack, so a context that deleted them by mistake would destroy
    // them twice. Each repeats the index of a registered channel, and each of the three refusals
    // is expected to print one report.
    TVideoOut otherOut("x", 1);
    TAudioIn otherAin("x", 1);
    TAudioOut otherAout("x", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, m_poContext->UnRegisterVideoOut(&otherOut));
    EXPECT_EQ(-1, m_poContext->UnRegisterAudioIn(&otherAin));
    EXPECT_EQ(-1, m_poContext->UnRegisterAudioOut(&otherAout));
    EXPECT_EQ(3, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, m_poContext->UnRegisterVideoOut(out));
    EXPECT_EQ(0, m_poContext->UnRegisterAudioIn(ain));
    EXPECT_EQ(0, m_poContext->UnRegisterAudioOut(aout));
    // The log is not cleared within this test, so the input removed earlier is still its first
    // entry.
    EXPECT_EQ((std::vector<std::string>{"vin", "vout", "ain", "aout"}), sg_oDeleted);
}

// Devices, buses and pin controls share one newest-first order: bus, A, en, B are deleted as B,
// en, A, bus. Ports go before them, channels after them, and the managers last, so a device's
// destructor can still use its interrupt manager. Registration is interleaved on purpose, to show
// that the groups do not depend on it.
TEST_F(ContextTest, DestructionOrderPortsObjectsNewestFirstThenChannelsThenManagers)
{
    SimIoPin enablePin(m_oOs, "EN");
    m_poContext->RegisterFpgaPort(new TPort(0));
    m_poContext->RegisterI2cBus(new TBus("bus"));
    m_poContext->RegisterVideoIn(new TVideoIn("vin", 0));
    m_poContext->RegisterDevice(new TDev("A"));
    m_poContext->RegisterEnableIoPin(new TPinCtrl(enablePin, "en"));
    m_poContext->RegisterDevice(new TDev("B", XDev::eTypeCrtc, 0)); // invalid, owned all the same
    m_poContext->RegisterVideoOut(new TVideoOut("vout", 0));
    m_poContext->RegisterAudioIn(new TAudioIn("ain", 0));
    m_poContext->RegisterAudioOut(new TAudioOut("aout", 0));
    m_poContext->RegisterFpgaPort(new TPort(1));
    ASSERT_EQ(0, m_poContext->RegisterDeviceServices(new TBufferMgr, new TCounterMgr, new TInterruptMgr(m_oOs)));

    delete m_poContext;
    // Without this the fixture's destructor would delete the same context again.
    m_poContext = nullptr;
    EXPECT_EQ((std::vector<std::string>{"port:1", "port:0", "dev:B", "pinctrl:en", "dev:A", "bus:bus", "vin", "vout",
                                        "aout", "ain", "interrupt-mgr", "counter-mgr", "buffer-mgr"}),
              sg_oDeleted);
}

TEST_F(ContextTest, EnabledInterruptManagerIsDisabledBeforeDevicesGo)
{
    TInterruptMgr* irq = new TInterruptMgr(m_oOs);
    ASSERT_EQ(0, m_poContext->RegisterDeviceServices(new TBufferMgr, new TCounterMgr, irq));
    // The test handler was added and marked enabled.
    ASSERT_EQ(1, irq->GetHandlers().GetCount());
    EXPECT_EQ(m_poContext->m_poTestHandler, irq->GetHandlers().GetAt(0));
    EXPECT_EQ(1, m_poContext->m_poTestHandler->m_bIsEnabled.load());

    // The starting value 99 shows whether the device's destructor ran at all, since it overwrites
    // it. A final 0 means the manager still existed and accepted the removal, although it had been
    // enabled before the context was deleted.
    int removeResult = 99;
    m_poContext->RegisterDevice(new TIrqDev(*irq, &removeResult));
    ASSERT_EQ(0, irq->Enable());

    delete m_poContext;
    m_poContext = nullptr;
    EXPECT_EQ(0, removeResult);
}

TEST_F(ContextTest, DeviceServicesAreRegisteredOnce)
{
    TBufferMgr* buffers = new TBufferMgr;
    TCounterMgr* counters = new TCounterMgr;
    TInterruptMgr* irq = new TInterruptMgr(m_oOs);

    testing::internal::CaptureStdout();
    // With the counter manager missing, nothing may be stored or deleted: the same buffer and
    // interrupt managers are passed again in the next call, which has to succeed.
    EXPECT_EQ(-2, m_poContext->RegisterDeviceServices(buffers, nullptr, irq));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(nullptr, m_poContext->m_poServices);

    ASSERT_EQ(0, m_poContext->RegisterDeviceServices(buffers, counters, irq));
    ASSERT_NE(nullptr, m_poContext->m_poServices);
    EXPECT_EQ(m_poContext->m_poServicesCore, m_poContext->m_poServices->m_poServicesCore);
    EXPECT_EQ(irq, m_poContext->m_poServices->m_poInterruptMgr);
    EXPECT_EQ(counters, m_poContext->m_poServices->m_poCounterMgr);
    EXPECT_EQ(buffers, m_poContext->m_poServices->m_poBufferMgr);

    // The second set is on the stack because a refused call must leave it to the caller. Taking
    // ownership would delete objects that were never allocated with new.
    TBufferMgr otherBuffers;
    TCounterMgr otherCounters;
    TInterruptMgr otherIrq(m_oOs);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, m_poContext->RegisterDeviceServices(&otherBuffers, &otherCounters, &otherIrq));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(buffers, m_poContext->m_poBufferMgr);
    EXPECT_EQ(irq, m_poContext->m_poInterruptMgr);
}

TEST_F(ContextTest, ConstructionBuildsTheCoreServices)
{
    XContext& c = *m_poContext;
    EXPECT_EQ(1, c.IsValid());
    ASSERT_NE(nullptr, c.m_poServicesCore);
    EXPECT_EQ(&c, c.m_poServicesCore->m_poContext);
    EXPECT_EQ(&m_oOs, c.m_poServicesCore->m_poOs);
    EXPECT_EQ(c.m_poHwAccess, c.m_poServicesCore->m_poHwAccess);
    EXPECT_EQ(c.m_poTracesMgr, c.m_poServicesCore->m_poTracesMgr);
    EXPECT_EQ(c.m_poEventMgr, c.m_poServicesCore->m_poEventMgr);
    EXPECT_EQ(c.m_poTracesReg, c.m_poServicesCore->m_poTracesReg);
    EXPECT_EQ(0x8000u, c.m_poTracesMgr->GetTraceTotalSize());
    EXPECT_NE(nullptr, c.m_poBoard);
    EXPECT_NE(nullptr, c.m_poTestEvent);
    ASSERT_NE(nullptr, c.m_poTestHandler);
    EXPECT_EQ(XInterruptHandler::eSoftware, c.m_poTestHandler->m_eType);
    EXPECT_EQ(21u, c.m_poTestHandler->m_uiSource);
    EXPECT_EQ(&c, c.m_poTestHandler->m_pvUserObject);
    EXPECT_EQ(0, c.m_poTestHandler->m_bIsDeferred);
    // The test handler starts disabled; registering the device services is what adds it to the
    // interrupt manager and marks it enabled, as EnabledInterruptManagerIsDisabledBeforeDevicesGo
    // checks.
    EXPECT_EQ(0, c.m_poTestHandler->m_bIsEnabled.load());
    EXPECT_EQ(nullptr, c.m_poServices);
    EXPECT_EQ(nullptr, c.GetRefCntDevice());
    EXPECT_EQ(nullptr, c.m_poResetCtrl);
    EXPECT_EQ(0, c.m_oSerialNumber.Compare("Unknown"));
}

// A missing OS object and a missing hardware access each give one report and an invalid context.
// Such a context still exists as an object but is kept out of the static list, so a search by
// serial number cannot return it.
TEST_F(ContextTest, ArgumentChecksOfTheConstructor)
{
    testing::internal::CaptureStdout();
    XContext noOs(nullptr, new SimHwAccess(&m_oRegs)); // the hardware access is owned all the same
    XContext noHw(&m_oOs, nullptr);
    EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, noOs.IsValid());
    EXPECT_EQ(0, noHw.IsValid());
    ASSERT_NE(nullptr, XContext::ms_pdapoContexts);
    ASSERT_EQ(1, XContext::ms_pdapoContexts->GetCount()); // only the fixture's
    EXPECT_EQ(m_poContext, XContext::ms_pdapoContexts->GetAt(0));
}

TEST_F(ContextTest, StaticListFollowsTheLiveContexts)
{
    XContext* second = NewContext();
    // The serial number is set after construction, and the search finds the new value, so it
    // compares the current member and not a copy taken when the context joined the list. The
    // fixture's context keeps the default "Unknown" and is found by that.
    second->m_oSerialNumber = "A1234";
    ASSERT_EQ(2, XContext::ms_pdapoContexts->GetCount());

    XContext* found = nullptr;
    EXPECT_EQ(1, XContext::FindContextBySerialNumber("A1234", &found));
    EXPECT_EQ(second, found);
    EXPECT_EQ(1, XContext::FindContextBySerialNumber("Unknown", &found));
    EXPECT_EQ(m_poContext, found);
    found = nullptr;
    EXPECT_EQ(0, XContext::FindContextBySerialNumber("a1234", &found));
    EXPECT_EQ(nullptr, found);
    // The serial number matches a live context, yet the answer is 0 because there is nowhere to
    // store the result.
    EXPECT_EQ(0, XContext::FindContextBySerialNumber("A1234", nullptr));

    delete m_poContext;
    m_poContext = nullptr;
    ASSERT_EQ(1, XContext::ms_pdapoContexts->GetCount());
    EXPECT_EQ(second, XContext::ms_pdapoContexts->GetAt(0));
    delete second;
    EXPECT_EQ(nullptr, XContext::ms_pdapoContexts);

    testing::internal::CaptureStdout();
    // With the last context gone there is no list to search, which is reported, while an ordinary
    // miss in an existing list just returns 0. Creating a context afterwards has to build the list
    // again.
    EXPECT_EQ(0, XContext::FindContextBySerialNumber("A1234", &found));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));

    m_poContext = NewContext();
    ASSERT_NE(nullptr, XContext::ms_pdapoContexts);
    EXPECT_EQ(1, XContext::ms_pdapoContexts->GetCount());
}

TEST_F(ContextTest, ReferenceCounterAndCoreInitialisationDevices)
{
    class TRefCnt : public XDevReferenceCnt
    {
    public:
        explicit TRefCnt(int valid) { m_bIsValid = valid; }
        LStatus GetReferenceCnt(uint64_t&) const override { return LStatus_OK; }
        LStatus GetReferenceFreq(uint32_t&) const override { return LStatus_OK; }
    };
    class TCoreInit : public XDevCoreInit
    {
    public:
        LStatus ClearInitialized() override { return LStatus_OK; }
        int IsHardwareInitialize() override { return 0; }
        LStatus InitializeHardware() override { return LStatus_OK; }
        int IsDriverRunning() const override { return 0; }
        LStatus PortArbitration(unsigned int, EPortConfig) override { return LStatus_OK; }
    };

    TRefCnt* invalid = new TRefCnt(0);
    // The setter registers the device itself, which is why the lookup by type finds it without a
    // call to RegisterDevice. A return of -1 means it was not chosen as the reference counter, but
    // the context owns it all the same and the caller must not delete it.
    EXPECT_EQ(-1, m_poContext->SetRefCntDevice(invalid));
    EXPECT_EQ(nullptr, m_poContext->GetRefCntDevice());
    EXPECT_EQ(invalid, m_poContext->GetXDevice(XDev::eTypeRefCounter, 0)); // registered all the same
    TRefCnt* valid = new TRefCnt(1);
    EXPECT_EQ(0, m_poContext->SetRefCntDevice(valid));
    EXPECT_EQ(valid, m_poContext->GetRefCntDevice());

    TCoreInit* init = new TCoreInit;
    // Unlike the reference counter, the initialisation device has to be registered before it is
    // set. The other object below was not registered, so it is refused and the earlier choice
    // stays in force.
    m_poContext->RegisterDevice(init);
    EXPECT_EQ(-1, m_poContext->SetInitDevice(nullptr));
    EXPECT_EQ(0, m_poContext->SetInitDevice(init));
    TCoreInit other;
    EXPECT_EQ(-1, m_poContext->SetInitDevice(&other));
    EXPECT_EQ(init, static_cast<const XContext*>(m_poContext)->GetInitDevice());
}

// The key is the pair of the first two arguments: (3, 7) and (2, 7) can coexist, a second (3, 7)
// is refused. Port 3 is accepted and port 4 is not. These calls return 1 for success, the opposite
// of the registrations, and the six refusals, three for inputs and three for outputs, give six
// reports.
TEST_F(ContextTest, FpgaChannelRecordsRefuseBadPortNullChannelAndDuplicateKey)
{
    TVideoIn in("in", 0);
    TVideoOut out("out", 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, m_poContext->StoreFpgaVIn(3, 7, &in));
    EXPECT_EQ(1, m_poContext->StoreFpgaVIn(2, 7, &in));
    EXPECT_EQ(0, m_poContext->StoreFpgaVIn(3, 7, &in));
    EXPECT_EQ(0, m_poContext->StoreFpgaVIn(4, 1, &in));
    EXPECT_EQ(0, m_poContext->StoreFpgaVIn(0, 1, nullptr));
    EXPECT_EQ(1, m_poContext->StoreFpgaVOut(0, 7, &out));
    EXPECT_EQ(0, m_poContext->StoreFpgaVOut(0, 7, &out));
    EXPECT_EQ(0, m_poContext->StoreFpgaVOut(4, 1, &out));
    EXPECT_EQ(0, m_poContext->StoreFpgaVOut(1, 1, nullptr));
    EXPECT_EQ(6, CountReports(testing::internal::GetCapturedStdout()));
}

TEST_F(ContextTest, PowerLedControlsAreKeptNotOwned)
{
    class TLed : public XIPwrLedCtrl
    {
    public:
        LStatus GetPowerLedState(ELedColor&, ELedBlinkRate&) override { return LStatus_OK; }
        LStatus SetPowerLedState(ELedColor, ELedBlinkRate) override { return LStatus_OK; }
    };
    // The control is a local that goes out of scope before the fixture deletes the context, so the
    // context may hold its address but must not delete it. An index past the last control gives
    // null.
    TLed led;
    m_poContext->AddPwrLedCtrl(&led);
    EXPECT_EQ(&led, m_poContext->GetPwrLedCtrl(0));
    EXPECT_EQ(nullptr, m_poContext->GetPwrLedCtrl(1));
}


} // namespace XContextTests
