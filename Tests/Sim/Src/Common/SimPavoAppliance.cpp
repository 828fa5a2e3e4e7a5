// Recording appliance services; see SimPavoAppliance.h.
#include "SimPavoAppliance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <net/if.h>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

// Holds both what the program did (log lines, clock sets, reboots, open sockets) and what the test
// scripted (results, paths, interfaces). The PavoAppliance_ functions serve the program and the
// SimPavoAppliance methods serve the test, on different threads if need be, with oLock guarding
// the members.
struct SState
{
    std::mutex oLock;
    std::vector<SimPavoAppliance::SLogLine> vLines;
    std::vector<SimPavoAppliance::SClockSet> vClockSets;
    bool bOpen = false;
    std::string sIdentity;
    int iOptions = 0;
    int iFacility = 0;
    // The eight low bits admit the syslog levels 0 to 7, so nothing is filtered until a mask is
    // set.
    int iMask = 0xFF;
    int iClockResult = 0;
    std::string sMemInfoPath;
    std::string sRoot;
    std::string sProgramFolder;
    uint64_t uiProgramClockMs = 0;
    uint32_t uiReboots = 0;
    bool bRebootResult = true;
    std::vector<SimPavoAppliance::SInterface> vInterfaces;
    bool bSocketFails = false;
    bool bListFails = false;
    // The numbers are keys into oOpenSockets with no real descriptor behind them. Reset does not
    // rewind this counter, so a number from before a Reset is not issued again and stays invalid.
    int iNextSocket = 1000;
    std::set<int> oOpenSockets;
};

// The names SetProgramFolder links to the fake tool; a program that the tests need to find through
// that folder has to be listed here.
const char* const sc_apcPrograms[] = {"connmanctl", "systemctl", "ifconfig"};

SState& State()
{
    // Created at first use and never deleted, so it also works in constructors and destructors of
    // static objects, whatever their order.
    static SState* state = new SState;
    return *state;
}

} // namespace

void PavoAppliance_OpenSysLog(const char* identity, int options, int facility, int priorityMask)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.bOpen = true;
    // A std::string must not be built from a null pointer, so a null identity is kept as empty
    // text.
    s.sIdentity = identity != nullptr ? identity : "";
    s.iOptions = options;
    s.iFacility = facility;
    s.iMask = priorityMask;
}

void PavoAppliance_CloseSysLog()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.bOpen = false;
}

// Keeps what the mask lets through, as the system log would.
void PavoAppliance_SysLog(int priority, const char* text)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // LOG_PRI strips the facility and LOG_MASK makes a bit of the level: LOG_ERR is 3, so bit 0x08
    // must be set in the mask. The line is then stored with its full priority, whether or not the
    // log is open.
    if ((s.iMask & LOG_MASK(LOG_PRI(priority))) == 0)
        return;
    s.vLines.push_back({priority, text});
}

int PavoAppliance_SetClock(int64_t utcSeconds, int64_t nanoseconds)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // Recorded even when the scripted result reports a failure; the host's clock is not touched.
    s.vClockSets.push_back({utcSeconds, nanoseconds});
    return s.iClockResult;
}

const char* PavoAppliance_GetMemInfoPath()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.sMemInfoPath.c_str();
}

void SimPavoAppliance::Reset()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // Puts every member but the socket counter back to its initial value. A new member of SState
    // needs a line here, or its value leaks from one test into the next. Files in the program
    // folder stay; only its name is forgotten.
    s.vLines.clear();
    s.vClockSets.clear();
    s.bOpen = false;
    s.sIdentity.clear();
    s.iOptions = 0;
    s.iFacility = 0;
    s.iMask = 0xFF;
    s.iClockResult = 0;
    s.sMemInfoPath.clear();
    s.sRoot.clear();
    s.sProgramFolder.clear();
    s.uiProgramClockMs = 0;
    s.uiReboots = 0;
    s.bRebootResult = true;
    s.vInterfaces.clear();
    s.bSocketFails = false;
    s.bListFails = false;
    s.oOpenSockets.clear();
}

void SimPavoAppliance::ClearRecords()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // Narrower than Reset: the reboot count, the program clock and the scripted answers are kept.
    s.vLines.clear();
    s.vClockSets.clear();
}

std::vector<SimPavoAppliance::SLogLine> SimPavoAppliance::SysLogLines()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // Returned as a copy made under the lock, so the test can walk through it while the program
    // goes on logging.
    return s.vLines;
}

bool SimPavoAppliance::IsSysLogOpen()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.bOpen;
}

std::string SimPavoAppliance::SysLogIdentity()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.sIdentity;
}

int SimPavoAppliance::SysLogOptions()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.iOptions;
}

int SimPavoAppliance::SysLogFacility()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.iFacility;
}

int SimPavoAppliance::SysLogMask()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.iMask;
}

std::vector<SimPavoAppliance::SClockSet> SimPavoAppliance::ClockSets()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.vClockSets;
}

void SimPavoAppliance::SetClockResult(int result)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.iClockResult = result;
}

void SimPavoAppliance::SetMemInfoPath(const std::string& path)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.sMemInfoPath = path;
}

namespace
{

// Gives a copy so that callers can do their file work without the lock. Don't call it with oLock
// held: the mutex is not recursive.
std::string ProgramFolder()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.sProgramFolder;
}

void WriteWhole(const std::string& path, const std::string& content)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
}

std::vector<std::string> ReadLines(const std::string& path)
{
    // A file that cannot be opened gives an empty list, so no log means no calls. Text after the
    // last newline is left out: a file holding "a", a newline and "b" gives only "a", so a line
    // still being written is not reported.
    std::vector<std::string> lines;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return lines;
    std::string content;
    char chunk[4096];
    size_t count;
    while ((count = fread(chunk, 1, sizeof(chunk), file)) > 0)
        content.append(chunk, count);
    fclose(file);
    size_t start = 0;
    for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(content.substr(start, end - start));
    return lines;
}

void MakeFolders(const std::string& path)
{
    // Makes the parents in turn: /a/b/c calls mkdir for /a, /a/b and /a/b/c. Starting at 1 skips
    // the leading slash, and the results are ignored because folders that already exist fail here.
    for (size_t at = 1; at <= path.size(); ++at)
    {
        if (at == path.size() || path[at] == '/')
            mkdir(path.substr(0, at).c_str(), 0755);
    }
}

int RemoveEntry(const char* path, const struct stat*, int kind, FTW*)
{
    // FTW_DP is a folder reported after its contents, which the FTW_DEPTH walk has removed by
    // then, so rmdir finds it empty. A nonzero result would end the walk.
    return kind == FTW_DP ? rmdir(path) : unlink(path);
}

} // namespace

int PavoAppliance_ResolvePath(const char* absolutePath, char* resolved, uint32_t size)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // Without a root, or for a relative path, the answer is 0 and resolved is left unwritten.
    if (absolutePath == nullptr || resolved == nullptr || size == 0 || s.sRoot.empty() || absolutePath[0] != '/')
        return 0;
    // With the root /tmp/t/root, /etc/hosts becomes /tmp/t/root/etc/hosts; the leading slash of
    // the path is the separator.
    std::string path = s.sRoot + absolutePath;
    // Equality is refused too, because the terminator needs a byte: 20 characters need a size of
    // at least 21.
    if (path.size() >= size)
        return 0;
    memcpy(resolved, path.c_str(), path.size() + 1);
    return 1;
}

int PavoAppliance_FindProgram(const char* name, char* path, uint32_t size)
{
    std::string folder = ProgramFolder();
    // A slash in the name could lead out of the folder. With no folder set nothing is found, as
    // the host's own search path is not consulted.
    if (name == nullptr || path == nullptr || folder.empty() || strchr(name, '/') != nullptr)
        return 0;
    std::string full = folder + "/" + name;
    // access follows symbolic links, so a link whose target is missing or not executable counts as
    // not found.
    if (full.size() >= size || access(full.c_str(), X_OK) != 0)
        return 0;
    memcpy(path, full.c_str(), full.size() + 1);
    return 1;
}

uint64_t PavoAppliance_ProgramClockMs()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.uiProgramClockMs;
}

// The program clock moves only once the fake has said it hangs (its marker
// exists, written after all its output) and the pipe holds nothing more:
// then the whole wait passes at once. Until then the wait is for the pipe.
int PavoAppliance_WaitProgramOutput(int pid, int fd, uint32_t timeoutMs)
{
    std::string marker = ProgramFolder() + "/hung." + std::to_string(pid);
    for (;;)
    {
        // Must come before the poll. The marker follows the last output, so a marker seen here and
        // then an empty pipe mean that nothing is left to read. In the other order, output written
        // between the two looks would be missed.
        bool hung = access(marker.c_str(), F_OK) == 0;
        pollfd entry = {fd, POLLIN, 0};
        int ready = poll(&entry, 1, 0);
        if (ready < 0 && errno != EINTR)
            return -1;
        // poll reports a hangup as well, so the closed end of the pipe also returns 1 and the
        // caller's read can find the end.
        if (ready > 0)
            return 1;
        if (hung)
        {
            SState& s = State();
            std::lock_guard<std::mutex> lock(s.oLock);
            // A wait of 5000 ms moves the program clock by 5000 without any real time passing, so
            // timeouts can be tested quickly.
            s.uiProgramClockMs += timeoutMs;
            return 0;
        }
        entry.revents = 0;
        // This short real wait keeps the loop from spinning while the fake is still working. It is
        // not added to the program clock, and new output ends it early.
        ready = poll(&entry, 1, 10);
        if (ready > 0)
            return 1;
    }
}

bool PavoAppliance_StartReboot()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // Counted whether or not the scripted result lets the reboot start; nothing is restarted.
    ++s.uiReboots;
    return s.bRebootResult;
}

int PavoAppliance_OpenInterfaceSocket()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    if (s.bSocketFails)
        return -1;
    int fd = s.iNextSocket++;
    s.oOpenSockets.insert(fd);
    return fd;
}

int PavoAppliance_InterfaceIoctl(int socket, unsigned long request, void* argument)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // A number that was not issued here, or has been closed, fails with EBADF, so use after close
    // shows up in a test.
    if (s.oOpenSockets.count(socket) == 0 || argument == nullptr)
    {
        errno = EBADF;
        return -1;
    }
    if (request == SIOCGIFCONF)
    {
        ifconf* conf = static_cast<ifconf*>(argument);
        // The sign is checked before the cast below, where a negative length would turn into a
        // huge room.
        if (s.bListFails || conf->ifc_len < 0)
        {
            errno = EINVAL;
            return -1;
        }
        // Only whole entries count: with entries of 40 bytes, a buffer of 100 bytes has room for
        // 2.
        size_t room = static_cast<size_t>(conf->ifc_len) / sizeof(ifreq);
        size_t count = 0;
        for (const auto& interface : s.vInterfaces)
        {
            // A list that does not fit is cut and still succeeds, as on Linux.
            if (count == room)
                break;
            ifreq& entry = conf->ifc_req[count++];
            memset(&entry, 0, sizeof(entry));
            snprintf(entry.ifr_name, IFNAMSIZ, "%s", interface.sName.c_str());
            entry.ifr_addr.sa_family = static_cast<sa_family_t>(interface.iFamily);
        }
        // The length becomes the bytes filled. If it equals the size passed in, the list may have
        // been cut, and the caller has to ask again with a larger buffer.
        conf->ifc_len = static_cast<int>(count * sizeof(ifreq));
        return 0;
    }
    if (request == SIOCGIFFLAGS)
    {
        ifreq* entry = static_cast<ifreq*>(argument);
        for (const auto& interface : s.vInterfaces)
        {
            // The listing cuts names to 15 characters and a terminator, so a longer scripted name
            // would be listed but not match here. Keep names within 15 characters.
            if (strncmp(interface.sName.c_str(), entry->ifr_name, IFNAMSIZ) != 0)
                continue;
            // Ends in the same ENODEV as an unknown name, like an interface that vanished after it
            // was listed.
            if (interface.bFlagsFail)
                break;
            entry->ifr_flags = interface.sFlags;
            return 0;
        }
        errno = ENODEV;
        return -1;
    }
    errno = EINVAL;
    return -1;
}

void PavoAppliance_CloseInterfaceSocket(int socket)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.oOpenSockets.erase(socket);
}

void SimPavoAppliance::SetRoot(const std::string& root)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.sRoot = root;
}

std::string SimPavoAppliance::Root()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.sRoot;
}

void SimPavoAppliance::SetProgramFolder(const std::string& folder)
{
    if (!folder.empty())
    {
        // The folder is filled before its name is stored under the lock, so FindProgram does not
        // meet it half built. An empty name skips this and only clears the setting.
        MakeFolders(folder);
        for (const char* name : sc_apcPrograms)
        {
            std::string link = folder + "/" + name;
            // symlink fails on an existing name, so a link from an earlier call has to go first.
            unlink(link.c_str());
            if (symlink(SIM_PAVO_FAKE_TOOL, link.c_str()) != 0)
                fprintf(stderr, "SimPavoAppliance: cannot link %s\n", link.c_str());
        }
    }
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.sProgramFolder = folder;
}

void SimPavoAppliance::SetProgramOutput(const std::string& name, const std::string& output)
{
    // Goes into the folder set at this moment, so SetProgramFolder has to come first; changing the
    // folder later leaves the file behind.
    WriteWhole(ProgramFolder() + "/" + name + ".out", output);
}

void SimPavoAppliance::SetProgramOutputFor(const std::string& name, const std::vector<std::string>& arguments,
                                          const std::string& output)
{
    std::string path = ProgramFolder() + "/" + name;
    for (const std::string& argument : arguments)
        path += "@" + argument;
    WriteWhole(path + ".out", output);
}

void SimPavoAppliance::SetProgramHangs(const std::string& name, bool hangs)
{
    // Named after the program and set by the test, unlike the hung marker with a process id that
    // PavoAppliance_WaitProgramOutput looks for.
    std::string marker = ProgramFolder() + "/" + name + ".hang";
    if (hangs)
        WriteWhole(marker, "");
    else
        unlink(marker.c_str());
}

void SimPavoAppliance::SetProbePath(const std::string& path)
{
    WriteWhole(ProgramFolder() + "/probe", path);
}

std::vector<std::vector<std::string>> SimPavoAppliance::ProgramCalls()
{
    std::vector<std::vector<std::string>> calls;
    for (const std::string& line : ReadLines(ProgramFolder() + "/calls.log"))
    {
        // One log line is one call, its words separated by tabs. The last word has no tab after it
        // and is added behind the loop, so a line without tabs gives a single word.
        std::vector<std::string> call;
        size_t start = 0;
        for (size_t end; (end = line.find('\t', start)) != std::string::npos; start = end + 1)
            call.push_back(line.substr(start, end - start));
        call.push_back(line.substr(start));
        calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> SimPavoAppliance::ProbeResults()
{
    return ReadLines(ProgramFolder() + "/probe.log");
}

uint64_t SimPavoAppliance::ProgramClockMs()
{
    return PavoAppliance_ProgramClockMs();
}

uint32_t SimPavoAppliance::RebootCount()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.uiReboots;
}

void SimPavoAppliance::SetRebootResult(bool started)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.bRebootResult = started;
}

void SimPavoAppliance::SetInterfaces(const std::vector<SInterface>& interfaces)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.vInterfaces = interfaces;
}

void SimPavoAppliance::SetInterfaceSocketFails(bool fails)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.bSocketFails = fails;
}

void SimPavoAppliance::SetInterfaceListFails(bool fails)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.bListFails = fails;
}

uint32_t SimPavoAppliance::OpenInterfaceSockets()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    // Lets a test check for leaks: zero means that each socket opened since the last Reset has
    // been closed.
    return static_cast<uint32_t>(s.oOpenSockets.size());
}

SimPavoTempRoot::SimPavoTempRoot()
{
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/pavo-test-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable copy with its own terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr)
        m_sBase = name.data();
    // Done before the early return, so that without a temporary folder the state of an earlier
    // test is gone too; ResolvePath then has no root and answers 0.
    SimPavoAppliance::Reset();
    if (m_sBase.empty())
        return;
    m_sRoot = m_sBase + "/root";
    mkdir(m_sRoot.c_str(), 0755);
    SimPavoAppliance::SetRoot(m_sRoot);
    // Placed beside the root, not in it, so the fake programs do not appear in the tree that
    // resolved paths lead to.
    SimPavoAppliance::SetProgramFolder(m_sBase + "/programs");
}

SimPavoTempRoot::~SimPavoTempRoot()
{
    // Comes first, so that the shared state no longer names folders that are being deleted.
    SimPavoAppliance::Reset();
    // FTW_PHYS keeps the walk from following links, so the links in the program folder are removed
    // and the fake tool they point to stays. An empty base means that nothing was created.
    if (!m_sBase.empty())
        nftw(m_sBase.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void SimPavoTempRoot::Write(const std::string& absolutePath, const std::string& content) const
{
    std::string path = Path(absolutePath);
    size_t slash = path.rfind('/');
    // fopen creates the file but not its parents, so they are made first.
    if (slash != std::string::npos)
        MakeFolders(path.substr(0, slash));
    WriteWhole(path, content);
}

void SimPavoTempRoot::MakeFolder(const std::string& absolutePath) const
{
    MakeFolders(Path(absolutePath));
}

bool SimPavoTempRoot::Exists(const std::string& absolutePath) const
{
    struct stat info;
    // lstat looks at the entry itself, so a link whose target is missing still exists.
    return lstat(Path(absolutePath).c_str(), &info) == 0;
}
