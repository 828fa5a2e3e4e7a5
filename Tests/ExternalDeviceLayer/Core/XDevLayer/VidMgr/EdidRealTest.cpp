// Real EDIDs against the facts edid-decode reports for them (edid_expect/).
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>

#include "CEdid.h"
#include "EdidTestLines.h"

namespace
{
// Both directory constants end in a slash because the code below appends bare file names to them.
const std::string sc_strData = std::string(VIDMGR_EDID_DATA_DIR) + "/edid/";
const std::string sc_strExpect = std::string(VIDMGR_EDID_EXPECT_DIR) + "/";

std::vector<std::string> ReadLines(const std::string& strPath)
{
    std::vector<std::string> aoLines;
    std::ifstream oFile(strPath);
    std::string strLine;
    // Blank lines are dropped, which lets ReadDeviations index s[0] without a length check. A file
    // that cannot be opened gives an empty vector, not an error.
    while (std::getline(oFile, strLine))
    {
        if (!strLine.empty())
        {
            aoLines.push_back(strLine);
        }
    }
    return aoLines;
}

std::string Category(const std::string& strLine)
{
    // A line without a space is its own category, since find gives npos and substr then takes the
    // whole line.
    return strLine.substr(0, strLine.find(' '));
}

// Lines of one category; the SVD-derived ones compare as multisets because
// edid-decode lists them by data block, the parser by list.
std::map<std::string, std::vector<std::string>> Split(const std::vector<std::string>& aoLines)
{
    std::map<std::string, std::vector<std::string>> oMap;
    for (const std::string& s : aoLines)
    {
        oMap[Category(s)].push_back(s);
    }
    // operator[] creates an absent category as an empty vector, so sorting needs no check.
    for (const char* psz : {"vic", "y420"})
    {
        std::sort(oMap[psz].begin(), oMap[psz].end());
    }
    return oMap;
}

bool RemoveOne(std::vector<std::string>& aoLines, const std::string& strLine)
{
    // Just the first match goes, so a line that occurs twice needs two removals; this is what
    // makes the comparisons count repeats.
    auto it = std::find(aoLines.begin(), aoLines.end(), strLine);
    if (it == aoLines.end())
    {
        return false;
    }
    aoLines.erase(it);
    return true;
}

struct SDeviation
{
    bool bParserOnly; // '+': the parser reports it, edid-decode does not
    std::string strLine;
};

std::map<std::string, std::vector<SDeviation>> ReadDeviations()
{
    std::map<std::string, std::vector<SDeviation>> oMap;
    for (std::string s : ReadLines(sc_strExpect + "deviations.txt"))
    {
        if (s[0] == '#')
        {
            continue;
        }
        // A trailing remark needs two spaces before its '#', so a '#' after a single space stays
        // part of the line. "case +vic 16  #why" becomes case "case", parser-only, "vic 16".
        const size_t uiHash = s.find("  #");
        if (uiHash != std::string::npos)
        {
            s = s.substr(0, uiHash);
        }
        // This check guarantees a sign character after the space, which keeps s[uiSpace + 1] and
        // substr(uiSpace + 2) in range. Any sign but '+' counts as '-'.
        const size_t uiSpace = s.find(' ');
        if (uiSpace == std::string::npos || uiSpace + 1 >= s.size())
        {
            continue;
        }
        oMap[s.substr(0, uiSpace)].push_back({s[uiSpace + 1] == '+', s.substr(uiSpace + 2)});
    }
    return oMap;
}

std::vector<std::string> ListCases()
{
    std::vector<std::string> aoCases;
    DIR* poDir = opendir(sc_strExpect.c_str());
    if (poDir == nullptr)
    {
        return aoCases;
    }
    while (dirent* poEntry = readdir(poDir))
    {
        std::string strName = poEntry->d_name;
        if (strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".txt") == 0 && strName != "deviations.txt")
        {
            aoCases.push_back(strName.substr(0, strName.size() - 4));
        }
    }
    closedir(poDir);
    // readdir promises no order, so sorting keeps runs comparable.
    std::sort(aoCases.begin(), aoCases.end());
    return aoCases;
}
} // namespace

TEST(EdidReal, EveryEdidParsesToItsExpectation)
{
    // The README stands for the whole shared data set: without it the test is skipped instead of
    // failed.
    std::ifstream oProbe(sc_strData + "README.md");
    if (!oProbe)
    {
        GTEST_SKIP() << "no shared EDID data at " << sc_strData;
    }
    const std::vector<std::string> aoCases = ListCases();
    // A missing or half-filled expectation directory would otherwise let the loop pass with little
    // or nothing checked.
    ASSERT_GE(aoCases.size(), 38u);
    const auto oDeviations = ReadDeviations();
    for (const std::string& strCase : aoCases)
    {
        SCOPED_TRACE(strCase);
        std::ifstream oBin(sc_strData + strCase + ".bin", std::ios::binary);
        ASSERT_TRUE(oBin) << "missing EDID";
        std::vector<unsigned char> aucBytes((std::istreambuf_iterator<char>(oBin)), std::istreambuf_iterator<char>());
        CEdid oEdid;
        ASSERT_EQ(oEdid.SetEdidBuffer(aucBytes.data(), unsigned(aucBytes.size())), 1);

        std::vector<std::string> aoExpected = ReadLines(sc_strExpect + strCase + ".txt");
        std::vector<std::string> aoActual = EdidTest_Lines(oEdid);
        auto it = oDeviations.find(strCase);
        if (it != oDeviations.end())
        {
            for (const SDeviation& oDev : it->second)
            {
                // Each deviation is taken out of the side that reports it. One that is no longer
                // found fails, so the list cannot outlive the difference it excuses.
                EXPECT_TRUE(RemoveOne(oDev.bParserOnly ? aoActual : aoExpected, oDev.strLine))
                    << "stale deviation: " << (oDev.bParserOnly ? "+" : "-") << oDev.strLine;
            }
        }
        auto oExpected = Split(aoExpected);
        auto oActual = Split(aoActual);
        // Only the categories named here are compared; a new one must be added to take part.
        for (const char* psz :
             {"manufacturer", "checksum", "est", "std", "dtd", "vic", "y420", "name", "serial", "range", "ext", "tile"})
        {
            // Lines of one side missing from the other, counting repeats.
            std::ostringstream oDiff;
            // A copy, because RemoveOne consumes it and the comparison below still needs the full
            // list.
            std::vector<std::string> aoOnlyExpected = oExpected[psz];
            std::vector<std::string> aoOnlyActual;
            for (const std::string& s : oActual[psz])
            {
                if (!RemoveOne(aoOnlyExpected, s))
                    aoOnlyActual.push_back(s);
            }
            for (const std::string& s : aoOnlyExpected)
                oDiff << "\n  -" << s;
            for (const std::string& s : aoOnlyActual)
                oDiff << "\n  +" << s;
            // Apart from "vic" and "y420", order counts too, so a pure reordering fails with an
            // empty diff.
            EXPECT_EQ(oExpected[psz], oActual[psz]) << psz << oDiff.str();
        }
    }
}
