// The real configuration-space path over libpci, read-only against this
// machine's own PCI functions (nothing is ever written to them).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VlnVxd.h"
#include "VlnVxdTest.h"

namespace
{

// Compares configuration-space reads made through libpci with the functions Linux lists in
// /sys/bus/pci/devices. ReadSysFunctions builds the reference list, SetUp skips the test where no
// comparison is possible, and the tests then scan, read and release against that list. The libpci
// access object is shared by the process: a read makes it when missing and ReleaseVLNLibrary drops
// it. Tests that give up privileges or hide mounts do so in a forked child, which reports through
// its exit status.
struct SSysFunction
{
    // Built from bus, device and function without the domain, so equal numbers in two domains
    // would give the same handle.
    uint64_t m_ui64Handle;
    uint16_t m_uwVendorId;
};

// The functions of /sys/bus/pci/devices in scan order; empty when the folder
// cannot be read. domainZero: false when any function is outside domain 0.
std::vector<SSysFunction> ReadSysFunctions(bool* domainZero)
{
    std::vector<SSysFunction> aoFunctions;
    *domainZero = true;
    DIR* poDir = opendir("/sys/bus/pci/devices");
    if (poDir == nullptr)
        return aoFunctions;
    while (dirent* poEntry = readdir(poDir))
    {
        unsigned uiDomain = 0, uiBus = 0, uiDevice = 0, uiFunction = 0;
        // The fields are hexadecimal: "0000:3a:00.1" gives domain 0, bus 58, device 0, function 1.
        // The entries "." and ".." do not match and are skipped.
        if (sscanf(poEntry->d_name, "%x:%x:%x.%x", &uiDomain, &uiBus, &uiDevice, &uiFunction) != 4)
            continue;
        if (uiDomain != 0)
            *domainZero = false;
        std::ifstream oVendor(std::string("/sys/bus/pci/devices/") + poEntry->d_name + "/vendor");
        std::string strVendor;
        // The file holds text such as "0x1234"; base 16 accepts the prefix.
        oVendor >> strVendor;
        aoFunctions.push_back(SSysFunction{VlnPciHandle(uiBus, uiDevice, uiFunction),
                                           static_cast<uint16_t>(strtoul(strVendor.c_str(), nullptr, 16))});
    }
    closedir(poDir);
    // readdir promises no order, while the scan test compares whole vectors, so the list is sorted
    // by ascending handle.
    std::sort(aoFunctions.begin(), aoFunctions.end(),
              [](const SSysFunction& a, const SSysFunction& b) { return a.m_ui64Handle < b.m_ui64Handle; });
    return aoFunctions;
}

// The user pointer must be a std::vector of uint64_t. The scan test expects a full visit with this
// return value of 0.
int CollectHandle(uint64_t handle, void* user)
{
    static_cast<std::vector<uint64_t>*>(user)->push_back(handle);
    return 0;
}

class VlnVxdLinuxPciTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bool bDomainZero = true;
        m_aoFunctions = ReadSysFunctions(&bDomainZero);
        // A skip here keeps the test body from running, so the tests may use element 0 and divide
        // by the list's size.
        if (m_aoFunctions.empty())
            GTEST_SKIP() << "no PCI functions listed in /sys/bus/pci/devices";
        if (!bDomainZero)
            GTEST_SKIP() << "functions outside PCI domain 0: handles are ambiguous";
        // All ones is also what a failed read delivers, so both an untouched and a failed value
        // lead to the skip. This probe makes the access object that later checks expect to find.
        uint16_t uwVendorId = 0xFFFF;
        csReadWord(m_aoFunctions[0].m_ui64Handle, 0x00, &uwVendorId);
        if (uwVendorId == 0xFFFF)
            GTEST_SKIP() << "libpci cannot read configuration space here";
    }

    // Runs after a skip as well, and drops the object the probe may have made.
    void TearDown() override { ReleaseVLNLibrary(); }

    std::vector<SSysFunction> m_aoFunctions;
};

TEST_F(VlnVxdLinuxPciTest, ScanVisitsExactlyTheListedFunctionsWithTheirVendorIds)
{
    std::vector<uint64_t> aui64Visited;
    EXPECT_EQ(0, pciScan(CollectHandle, &aui64Visited));

    std::vector<uint64_t> aui64Listed;
    for (const SSysFunction& oFunction : m_aoFunctions)
        aui64Listed.push_back(oFunction.m_ui64Handle);
    // Comparing vectors also catches a wrong order or a function visited twice.
    EXPECT_EQ(aui64Listed, aui64Visited);

    for (const SSysFunction& oFunction : m_aoFunctions)
    {
        uint16_t uwVendorId = 0;
        EXPECT_EQ(1, csReadWord(oFunction.m_ui64Handle, 0x00, &uwVendorId));
        EXPECT_EQ(oFunction.m_uwVendorId, uwVendorId) << std::hex << oFunction.m_ui64Handle;
    }
}

TEST_F(VlnVxdLinuxPciTest, UnlistedHandleReadsAllOnes)
{
    uint64_t ui64Absent = 0;
    // Searches downwards from 0xFFFF and stops at the first handle not in the list, usually on the
    // first turn.
    for (uint64_t ui64Handle = 0xFFFF; ui64Handle > 0; --ui64Handle)
    {
        bool bListed = std::any_of(m_aoFunctions.begin(), m_aoFunctions.end(),
                                   [ui64Handle](const SSysFunction& f) { return f.m_ui64Handle == ui64Handle; });
        if (!bListed)
        {
            ui64Absent = ui64Handle;
            break;
        }
    }
    uint32_t uiValue = 0;
    // The call still returns 1 for an absent function; only the value tells.
    EXPECT_EQ(1, csReadDword(ui64Absent, 0x00, &uiValue));
    EXPECT_EQ(0xFFFFFFFFu, uiValue);
}

TEST_F(VlnVxdLinuxPciTest, ReleaseDropsTheAccessObjectAndTheNextAccessMakesANewOne)
{
    // Already made by the probe in SetUp.
    EXPECT_NE(nullptr, VlnVxd_GetPciAccessForTest());
    EXPECT_EQ(1, ReleaseVLNLibrary());
    EXPECT_EQ(nullptr, VlnVxd_GetPciAccessForTest());
    // Releasing with nothing to drop also succeeds.
    EXPECT_EQ(1, ReleaseVLNLibrary());

    uint16_t uwVendorId = 0;
    EXPECT_EQ(1, csReadWord(m_aoFunctions[0].m_ui64Handle, 0x00, &uwVendorId));
    EXPECT_NE(nullptr, VlnVxd_GetPciAccessForTest());
    EXPECT_EQ(m_aoFunctions[0].m_uwVendorId, uwVendorId);
}

TEST_F(VlnVxdLinuxPciTest, ConcurrentReadsAndReleasesShareOneAccessObjectSafely)
{
    std::atomic<int> iMismatches(0);
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < 4; ++iThread)
    {
        aoThreads.emplace_back(
            [this, iThread, &iMismatches]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // Each thread starts at another function: with three listed, thread 2 reads 2,
                    // 0, 1 and so on.
                    const SSysFunction& oFunction = m_aoFunctions[(iThread + i) % m_aoFunctions.size()];
                    uint16_t uwVendorId = 0;
                    csReadWord(oFunction.m_ui64Handle, 0x00, &uwVendorId);
                    if (uwVendorId != oFunction.m_uwVendorId)
                        ++iMismatches;
                    // Each thread releases 20 times in its 200 turns, at its own steps: thread 3
                    // at 3, 13, up to 193. Releases thus fall between the reads of the others.
                    if (i % 10 == iThread)
                        ReleaseVLNLibrary();
                }
            });
    }
    for (std::thread& oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(0, iMismatches.load());
}

// Without privileges Linux serves only the first 64 configuration bytes, so
// libpci's read beyond them fails: the buffer must read as all ones, not keep
// what the caller had there.
TEST_F(VlnVxdLinuxPciTest, FailedReadReadsAllOnes)
{
    // Exit codes apart from 0 for passed and 1 for failed, so the parent can turn them into a
    // skip.
    const int sc_iCannotSetUp = 77;
    const int sc_iReadAllowed = 78;
    // fork copies unwritten output; flushing first keeps the child from printing it a second time.
    fflush(stdout);
    pid_t iChild = fork();
    ASSERT_GE(iChild, 0);
    if (iChild == 0)
    {
        // The access object (and the files it keeps open) is made again unprivileged.
        ReleaseVLNLibrary();
        // The group goes first, since a process that has given up root may no longer change it.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(sc_iCannotSetUp);
        uint16_t uwVendorId = 0;
        // The vendor id lies within the first 64 bytes and must still be readable, which shows
        // that only the read beyond them failed.
        csReadWord(m_aoFunctions[0].m_ui64Handle, 0x00, &uwVendorId);
        // A marker that tells three outcomes apart: unchanged means the buffer was not filled, all
        // ones is the expected result, and anything else is real data, so the read was allowed.
        // Offset 0x40 is 64, the first byte past the open part.
        uint32_t uiValue = 0x12345678;
        int iResult = csReadDword(m_aoFunctions[0].m_ui64Handle, 0x40, &uiValue);
        if (uiValue != 0xFFFFFFFF && uiValue != 0x12345678)
            _exit(sc_iReadAllowed);
        _exit(iResult == 1 && uiValue == 0xFFFFFFFF && uwVendorId == m_aoFunctions[0].m_uwVendorId ? 0 : 1);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    // A child killed by a signal has no exit status to examine.
    ASSERT_TRUE(WIFEXITED(iStatus));
    if (WEXITSTATUS(iStatus) == sc_iCannotSetUp || WEXITSTATUS(iStatus) == sc_iReadAllowed)
        GTEST_SKIP() << "cannot make an unprivileged read fail here";
    EXPECT_EQ(0, WEXITSTATUS(iStatus));
}

// libpci reports a failed initialisation through its error callback, whose
// default ends the process. In a child process whose private mount namespace
// hides every configuration-space source, the first access must report the
// error, read all ones and leave no access object behind; the next access
// tries again.
TEST(VlnVxdLinuxPciErrorTest, FailedLibpciInitialisationIsReportedNotFatal)
{
    const int sc_iCannotSetUp = 77;
    char szOutput[] = "/tmp/VlnVxdPciErrorTest.XXXXXX";
    // mkstemp replaces the X characters with a unique name and creates the file, which the child
    // later opens by that name.
    int iOutput = mkstemp(szOutput);
    ASSERT_GE(iOutput, 0);
    close(iOutput);
    fflush(stdout);

    pid_t iChild = fork();
    ASSERT_GE(iChild, 0);
    if (iChild == 0)
    {
        // Private mounts only: nothing propagates back to the machine.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/sys/bus/pci", "tmpfs", 0, nullptr) != 0)
            _exit(sc_iCannotSetUp);
        struct stat oInfo;
        // The folder may not exist, and then there is nothing to hide.
        if (stat("/proc/bus/pci", &oInfo) == 0 && mount("none", "/proc/bus/pci", "tmpfs", 0, nullptr) != 0)
            _exit(sc_iCannotSetUp);
        // Must come before the ids change: mkstemp makes the file accessible to its owner only.
        if (freopen(szOutput, "w", stdout) == nullptr)
            _exit(sc_iCannotSetUp);
        // Without privileges the I/O-port methods fail too.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(sc_iCannotSetUp);

        uint32_t uiValue = 0;
        int iResult = csReadDword(VlnPciHandle(0, 0, 0), 0x00, &uiValue);
        bool bOk = iResult == 1 && uiValue == 0xFFFFFFFF && VlnVxd_GetPciAccessForTest() == nullptr;
        // Repeats the access to show that the first failure left nothing behind that changes the
        // outcome.
        iResult = csReadDword(VlnPciHandle(0, 0, 0), 0x00, &uiValue);
        bOk = bOk && iResult == 1 && uiValue == 0xFFFFFFFF && VlnVxd_GetPciAccessForTest() == nullptr;
        // _exit does not flush stdio, so without this the message could be missing from the file.
        fflush(stdout);
        _exit(bOk ? 0 : 1);
    }

    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    // Read after the child has ended, when its output is complete, and removed before the
    // assertions that may leave the test early.
    std::ifstream oOutputFile(szOutput);
    std::string strOutput((std::istreambuf_iterator<char>(oOutputFile)), std::istreambuf_iterator<char>());
    unlink(szOutput);

    ASSERT_TRUE(WIFEXITED(iStatus));
    if (WEXITSTATUS(iStatus) == sc_iCannotSetUp)
        GTEST_SKIP() << "cannot hide configuration space in a private mount namespace";
    EXPECT_EQ(0, WEXITSTATUS(iStatus)) << strOutput;
    // The text shows that the error went through the library's own callback.
    EXPECT_NE(std::string::npos, strOutput.find("VlnVxd: libpci error: ")) << strOutput;
}

} // namespace
