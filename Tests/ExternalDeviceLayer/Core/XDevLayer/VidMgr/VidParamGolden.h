// Reads the reference timing files of golden/ (made by golden/make_goldens.sh):
// one timing a line of whitespace-separated columns, '#' lines skipped.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct SGoldenLine
{
    std::vector<std::string> aszColumns;

    uint32_t U(size_t uiIndex) const { return uint32_t(std::strtoul(aszColumns.at(uiIndex).c_str(), nullptr, 10)); }
    double D(size_t uiIndex) const { return std::strtod(aszColumns.at(uiIndex).c_str(), nullptr); }
    // Nearest integer of a decimal column.
    uint32_t Rounded(size_t uiIndex) const { return uint32_t(std::lround(D(uiIndex))); }
};

inline std::vector<SGoldenLine> ReadGolden(const char* szName)
{
    std::vector<SGoldenLine> aoLines;
    std::ifstream oFile(std::string(VIDMGR_GOLDEN_DIR) + "/" + szName);
    std::string szLine;
    while (std::getline(oFile, szLine))
    {
        if (szLine.empty() || szLine[0] == '#')
        {
            continue;
        }
        SGoldenLine oLine;
        std::istringstream oStream(szLine);
        std::string szColumn;
        while (oStream >> szColumn)
        {
            oLine.aszColumns.push_back(szColumn);
        }
        aoLines.push_back(oLine);
    }
    return aoLines;
}
