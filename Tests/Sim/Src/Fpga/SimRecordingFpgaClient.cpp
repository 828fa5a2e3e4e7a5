/*
 * Stands in for the FPGA client and records each clock selection, returning the status set
 * beforehand. A selection is logged even when that status reports failure; temperature reads give
 * 0 and success.
 */
#include "SimRecordingFpgaClient.h"

LStatus SimRecordingFpgaClient::ReadTemperature(uint32_t& temperature)
{
    temperature = 0;
    return LStatus_OK;
}

LStatus SimRecordingFpgaClient::SetClkSel(EClkSel selection)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aiSelections.push_back(static_cast<int>(selection));
    return m_eStatus;
}

void SimRecordingFpgaClient::SetStatus(LStatus status)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_eStatus = status;
}

std::vector<int> SimRecordingFpgaClient::GetSelections() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aiSelections;
}
