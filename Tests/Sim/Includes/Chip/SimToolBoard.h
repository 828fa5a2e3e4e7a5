// The tools' simulated board (SimToolBoard.cpp, installed before main from
// VLN_SIM_BOARD): what a tool's simulated build may ask of it.
#pragma once

// Starts the source script VLN_SIM_SOURCE_SCRIPT names on the BrisaIn board;
// its times count from this call. Later calls, and calls without a script,
// do nothing. LSignalWatchSim calls it once the board's initialisation has
// returned, from when receiver and hot-plug events reach the layer.
void SimToolBoard_StartSourceScript();
