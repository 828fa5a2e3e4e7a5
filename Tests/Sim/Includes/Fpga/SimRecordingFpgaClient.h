// An FPGA client that records the clock selections it is given, for the
// pixel clocks that route an output through the FPGA behind its CRTC.
//
//   SimRecordingFpgaClient client;
//   fpga.SetFpgaClient(&client);
//   clock.RouteOnCrtc(1, &crtc);
//   client.GetSelections();          // {0}
//
// Thread-safe: its own lock guards the log.
#pragma once

#include <mutex>
#include <vector>

#include "XDevFpgaClient.h"

class SimRecordingFpgaClient : public XDevFpgaClient
{
public:
    LStatus ReadTemperature(uint32_t& temperature) override;
    LStatus SetClkSel(EClkSel selection) override;

    // The status SetClkSel returns from now on (default 0).
    void SetStatus(LStatus status);
    std::vector<int> GetSelections() const;

private:
    mutable std::mutex m_oLock;
    LStatus m_eStatus = LStatus_OK;
    std::vector<int> m_aiSelections;
};
