// Board description text for a server run as its own process. One statement
// a line; '#' starts a comment; words are separated by blanks:
//
//   board <product name>                  a new board
//   connector <in|out> <kind> <index> <name>
//                                         video input or output connector
//   edid <hex>...                         appends bytes to the last connector's EDID
//   override                              the last connector has an EDID-override control
//   videoin <name>                        a video input, without source
//   source <timing>                       the last input's source
//   change <frame> <timing>|none          a scripted change of the last input's source
//   temperature <hundredths of a kelvin>  custom call 0 (negative: its status)
//   fpga <hundredths of a kelvin> <name>  an FPGA with a temperature monitor
//   clientmemory <bus> <bytes> <path>     a bus range backed by that file (bus
//                                         and bytes in C notation, bus page-aligned)
//
// A timing is <width> <height> <rate Hz> <p|i> <rgb|yuv422> <signal type>.
// Statements about a last connector or input need one on the board.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "AurivoxStandIn.h"

namespace
{
bool Fail(std::string* error, uint32_t line, const char* what)
{
    if (error != nullptr)
    {
        *error = "line " + std::to_string(line) + ": " + what;
    }
    return false;
}

// Takes what is left of the line after skipping leading blanks, so names and paths may contain
// blanks themselves. Blanks at the end stay part of the result, and a line with nothing left gives
// an empty string.
std::string Rest(std::istringstream& in)
{
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

// Reads all six words before it touches the source, so a malformed timing leaves *source as it
// was. Width and height must lie in 1 to 16384; the rate may be 0 and goes up to 1000.
bool ReadTiming(std::istringstream& in, AurivoxStandIn_Source* source)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate = 0;
    std::string scan;
    std::string colour;
    int32_t signal = 0;
    if (!(in >> width >> height >> rate >> scan >> colour >> signal) || (scan != "p" && scan != "i") ||
        (colour != "rgb" && colour != "yuv422") || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        rate > 1000)
    {
        return false;
    }
    source->bPresent = true;
    // The signal type is taken over as the number given, without a check against the enumeration.
    source->eSignalType = static_cast<LVideo_SignalType>(signal);
    // Starts from a cleared timing, so that nothing of an earlier source statement for the same
    // input remains.
    source->oTiming = tagLVideo_VidParam{};
    source->oTiming.uiHActive = width;
    source->oTiming.uiVActive = height;
    source->oTiming.uiVRateHz = rate;
    source->oTiming.uiFlags = scan == "i" ? static_cast<uint32_t>(LVideo_VidParamFlag_INTERLACED) : 0u;
    if (colour == "yuv422")
    {
        // YUV needs the flag itself plus colour space and subsampling, each shifted to its own
        // place in the same word. For rgb none of these bits is set.
        source->oTiming.uiFlags |= LVideo_VidParamFlag_YUV |
                                   (LVideo_ColorSpace_YUV_BT709 << LVideo_VidParamFlag_COLOR_SPACE_SHIFT) |
                                   (LVideo_ChromaSubSampling_422 << LVideo_VidParamFlag_CHROMA_SHIFT);
    }
    return true;
}

// Appends to what the vector already holds: "00ff" adds the two bytes 0x00 and 0xFF. Bytes ahead
// of a bad pair stay appended, which does no harm because the caller then drops the whole parse.
bool ReadHex(const std::string& word, std::vector<uint8_t>* bytes)
{
    if (word.size() % 2 != 0)
    {
        return false;
    }
    for (size_t i = 0; i < word.size(); i += 2)
    {
        // Both digits are checked first because std::stoul throws on text it can't read and would
        // accept a sign, as in "+f". The cast matters too: std::isxdigit is undefined for negative
        // char values.
        if (!std::isxdigit(static_cast<unsigned char>(word[i])) ||
            !std::isxdigit(static_cast<unsigned char>(word[i + 1])))
        {
            return false;
        }
        bytes->push_back(static_cast<uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// Cuts the name to size - 1 bytes, and the zero fill supplies the terminator: a field of 8 bytes
// keeps 7 characters of a longer name. The size must be at least 1, or size - 1 wraps around.
void CopyName(char* field, size_t size, const std::string& name)
{
    std::memset(field, 0, size);
    std::memcpy(field, name.data(), std::min(size - 1, name.size()));
}
} // namespace

// Collects the boards in a local vector and moves it to *boards at the very end, so a failed parse
// leaves the caller's list untouched and a good one replaces it. Text without statements succeeds
// with an empty list.
bool AurivoxStandIn_ParseBoards(const std::string& text, std::vector<AurivoxStandIn_Board>* boards,
                                std::string* error)
{
    constexpr size_t kMaxEdid = 1024;
    std::vector<AurivoxStandIn_Board> parsed;
    std::istringstream lines(text);
    std::string raw;
    uint32_t number = 0;
    while (std::getline(lines, raw))
    {
        // Blank and comment lines count too, so the number in an error matches the line in the
        // text, starting at 1.
        ++number;
        // Without a '#' find returns npos and substr keeps the whole line. The cut comes before
        // any word is read, so a name or path can't contain a '#'.
        std::istringstream in(raw.substr(0, raw.find('#')));
        std::string word;
        if (!(in >> word))
        {
            continue;
        }
        if (word == "board")
        {
            parsed.emplace_back();
            CopyName(parsed.back().oInfo.szProductName, sizeof(parsed.back().oInfo.szProductName), Rest(in));
            continue;
        }
        if (parsed.empty())
        {
            return Fail(error, number, "statement before the first board");
        }
        // Taken anew for each line, since a further board may move the vector's elements.
        AurivoxStandIn_Board& b = parsed.back();
        if (word == "connector")
        {
            std::string direction;
            uint32_t kind = 0;
            uint32_t index = 0;
            if (!(in >> direction >> kind >> index) || (direction != "in" && direction != "out"))
            {
                return Fail(error, number, "connector <in|out> <kind> <index> <name>");
            }
            AurivoxStandIn_Connector c;
            c.oInfo.uiKind = kind;
            // Exactly one link flag is set, 0x1 for an input and 0x2 for an output, and the index
            // goes to the matching field alone.
            c.oInfo.ucLinkFlags = direction == "in" ? 0x1 : 0x2;
            c.oInfo.ucDdcFlags = 0x1;
            (direction == "in" ? c.oInfo.uiVideoInIndex : c.oInfo.uiVideoOutIndex) = index;
            CopyName(c.oInfo.szName, sizeof(c.oInfo.szName), Rest(in));
            b.oConnectors.push_back(c);
        }
        else if (word == "edid" || word == "override")
        {
            if (b.oConnectors.empty())
            {
                return Fail(error, number, "no connector");
            }
            AurivoxStandIn_Connector& c = b.oConnectors.back();
            if (word == "override")
            {
                c.bOverrideControl = true;
                continue;
            }
            // Several edid statements add up on one connector. The limit is checked on the running
            // total after each word, so 1024 bytes pass and 1025 fail.
            while (in >> word)
            {
                if (!ReadHex(word, &c.oEdid) || c.oEdid.size() > kMaxEdid)
                {
                    return Fail(error, number, "EDID bytes in hex, 1024 at most");
                }
            }
        }
        else if (word == "videoin")
        {
            b.oVideoInputs.emplace_back();
            b.oVideoInputs.back().oName = Rest(in);
        }
        else if (word == "source" || word == "nosource" || word == "change")
        {
            if (b.oVideoInputs.empty())
            {
                return Fail(error, number, "no video input");
            }
            AurivoxStandIn_VideoInput& v = b.oVideoInputs.back();
            if (word == "nosource")
            {
                // Puts the input back to a default source, undoing an earlier source statement;
                // its scripted changes stay.
                v.oSource = AurivoxStandIn_Source{};
            }
            else if (word == "source")
            {
                if (!ReadTiming(in, &v.oSource))
                {
                    return Fail(error, number, "source <width> <height> <rate> <p|i> <rgb|yuv422> <signal>");
                }
            }
            else
            {
                AurivoxStandIn_SourceChange change;
                // Keeps the changes sorted by frame. Equal frames are accepted: after a change at
                // 10, another at 10 or 20 passes and one at 9 fails.
                if (!(in >> change.uiAtFrame) || (!v.oChanges.empty() && change.uiAtFrame < v.oChanges.back().uiAtFrame))
                {
                    return Fail(error, number, "change <frame, not below the last> <timing>|none");
                }
                // The next word is either "none" or already the width of a timing, so the position
                // is kept for reading it a second time.
                std::istringstream::pos_type at = in.tellg();
                if (!(in >> word) || word != "none")
                {
                    // The failed state has to be cleared before seekg, which does nothing on a
                    // failed stream. A line that ends after the frame number then fails in
                    // ReadTiming.
                    in.clear();
                    in.seekg(at);
                    if (!ReadTiming(in, &change.oSource))
                    {
                        return Fail(error, number, "change <frame> <timing>|none");
                    }
                }
                v.oChanges.push_back(change);
            }
        }
        else if (word == "temperature")
        {
            if (!(in >> b.iTemperature))
            {
                return Fail(error, number, "temperature <hundredths of a kelvin>");
            }
        }
        else if (word == "fpga")
        {
            AurivoxStandIn_Fpga f;
            if (!(in >> f.uiTemperature))
            {
                return Fail(error, number, "fpga <hundredths of a kelvin> <name>");
            }
            f.oName = Rest(in);
            b.oFpgas.push_back(f);
        }
        else if (word == "clientmemory")
        {
            // Both numbers are read as words and converted with base 0, which accepts 0x and octal
            // prefixes; the stream's own extraction would read decimal.
            std::string bus;
            std::string size;
            AurivoxStandIn_ClientMemory m;
            char* end = nullptr;
            if (in >> bus >> size)
            {
                m.ui64Bus = std::strtoull(bus.c_str(), &end, 0);
                // Must be evaluated before the next conversion overwrites end.
                const bool busRead = *end == '\0';
                m.ui64Size = std::strtoull(size.c_str(), &end, 0);
                m.oPath = Rest(in);
                // strtoull accepts a minus sign and wraps the value, hence the look at the first
                // character.
                if (!busRead || *end != '\0' || bus[0] == '-' || size[0] == '-')
                {
                    // A size of 0 marks the numbers as unreadable, so the single check below
                    // reports this case as well.
                    m.ui64Size = 0;
                }
            }
            // The sum catches a range that wraps: bus 0xFFFFFFFFFFFFF000 with 0x2000 bytes ends at
            // 0x1000, below its start. The file behind the path isn't opened here.
            if (m.ui64Size == 0 || m.ui64Bus % 4096 != 0 || m.ui64Bus + m.ui64Size < m.ui64Bus || m.oPath.empty())
            {
                return Fail(error, number, "clientmemory <page-aligned bus> <bytes> <path>");
            }
            b.oClientMemory.push_back(m);
        }
        else
        {
            return Fail(error, number, "unknown statement");
        }
    }
    *boards = std::move(parsed);
    return true;
}
