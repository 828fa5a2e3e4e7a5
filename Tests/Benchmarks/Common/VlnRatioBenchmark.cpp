// Interleaved rounds and the goal lines of the ratio benchmarks.
#include "VlnRatioBenchmark.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
// The run names are matched letter for letter against the reporter's keys, so a misspelt one
// leaves its goal unprinted. The limit is an inclusive upper bound on ours divided by baseline.
struct SGoal
{
    std::string oName;
    std::string oOurs;
    std::string oBaseline;
    double dLimit;
};

// A function-local static is built on first use, so goals registered from static initialisers in
// other source files find a constructed vector whatever the initialisation order.
std::vector<SGoal>& Goals()
{
    static std::vector<SGoal> goals;
    return goals;
}

// The console report, keeping the median real time of every run in ns.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    CRatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Medians exist only when a benchmark is repeated. The adjusted time is in the run's own
        // unit, so dividing by the unit's multiplier gives seconds first: 250 us / 1e6 * 1e9 =
        // 250000 ns.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                m_oMedianNs[run.run_name.str()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        ConsoleReporter::ReportRuns(runs);
    }

    // One line per goal whose two runs both ran.
    void PrintGoals() const
    {
        bool header = false;
        for (const SGoal& goal : Goals())
        {
            const auto ours = m_oMedianNs.find(goal.oOurs);
            const auto baseline = m_oMedianNs.find(goal.oBaseline);
            // A benchmark filtered out or failed has no median, and a zero baseline can't be
            // divided by.
            if (ours == m_oMedianNs.end() || baseline == m_oMedianNs.end() || baseline->second <= 0)
                continue;
            if (!header)
            {
                printf("\n%-48s %14s %14s %7s %7s\n", "Goal (ratio of medians, interleaved rounds)", "ours (ns)",
                       "baseline (ns)", "ratio", "limit");
                header = true;
            }
            const double ratio = ours->second / baseline->second;
            // The unrounded ratio is compared: 1.504 against 1.5 prints as 1.50 and is still not
            // met.
            const bool met = ratio <= goal.dLimit;
            printf("%-48s %14.1f %14.1f %7.2f %7.2f %s\n", goal.oName.c_str(), ours->second, baseline->second, ratio,
                   goal.dLimit, met ? "met" : "NOT MET");
        }
        fflush(stdout);
    }

private:
    std::map<std::string, double> m_oMedianNs;
};
} // namespace

bool VlnRatio_AddGoal(const char* goal, const char* oursRun, const char* baselineRun, double limit)
{
    Goals().push_back(SGoal{goal, oursRun, baselineRun, limit});
    return true;
}

int VlnRatio_Main(int argc, char** argv)
{
    // The rounds' defaults come first: a flag given again later wins.
    static char repetitions[] = "--benchmark_repetitions=30";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_display_aggregates_only=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    std::vector<char*> args = {argv[0], repetitions, interleave, aggregates, minTime};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    // Counted before the terminating null is added, as main's argc is.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The medians are complete only after the run. An unmet goal changes its printed line, not the
    // exit code.
    reporter.PrintGoals();
    benchmark::Shutdown();
    return 0;
}
