// Speed goals measured as ratios: each goal names a benchmark of our code and
// one of its baseline, registered in the same program. The program's main runs
// every benchmark in interleaved rounds (repetitions in random order), so that
// a machine loaded by other work slows both sides alike, and prints after the
// usual report one line per goal: both medians, their ratio and the limit.
//
//   BENCHMARK(BM_OurFanOut)->Arg(16);
//   BENCHMARK(BM_CondVarFanOut)->Arg(16);
//   VLN_RATIO_GOAL("event fan-out to 16 queues", "BM_OurFanOut/16", "BM_CondVarFanOut/16", 1.5);
//   VLN_RATIO_BENCHMARK_MAIN();
//
// The names are the runs' names as the report prints them, without the
// aggregate suffix. Flags given on the command line override the defaults of
// the rounds (--benchmark_repetitions, --benchmark_min_time, ...).
#pragma once

#include <benchmark/benchmark.h>

// Registers a goal; returns true so that it can initialise a static.
bool VlnRatio_AddGoal(const char* goal, const char* oursRun, const char* baselineRun, double limit);

// Runs the benchmarks in interleaved rounds and prints the goals' ratios.
int VlnRatio_Main(int argc, char** argv);

#define VLN_RATIO_CONCAT2(a, b) a##b
#define VLN_RATIO_CONCAT(a, b) VLN_RATIO_CONCAT2(a, b)
#define VLN_RATIO_GOAL(goal, ours, baseline, limit)                                                              \
    static const bool VLN_RATIO_CONCAT(s_bVlnRatioGoal, __LINE__) = VlnRatio_AddGoal(goal, ours, baseline, limit)
#define VLN_RATIO_BENCHMARK_MAIN()                                                                                 \
    int main(int argc, char** argv) { return VlnRatio_Main(argc, argv); }                                          \
    int main(int, char**)
