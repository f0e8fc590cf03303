// The checks behind the command-line fits: the comparison of a fit report
// with a reference report written earlier (parameter table, value(error)
// texts, correlation matrix, residual statistics), the comparison of a fit's
// one-line summary with the expected one, and the runner of one fit command.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/app/CommandLine.h"
#include "orvante/app/FitCycle.h"

class TStream;

namespace CheckOrvante {

// Compares the report in Stream (the calculated one) with the reference
// report: CheckFile with its extension changed to ".out", or CheckFile +
// ".out" when that does not exist. NParams is the number of floated
// parameters of the fit; Tolerance is not used (reference numbers carry
// their own). Counts compared numbers in NTried and disagreements in
// NFailures (written only once the count is above 0) and returns the largest
// deviation. Bit 0x01 of LineListMode leaves out the Sigma, Change, Sens and
// Scale columns.
double CheckFitStream(TStream& Stream, const std::string& CheckFile, int32_t NParams,
                      int32_t& NTried, double Tolerance, int32_t& NFailures, int32_t LineListMode);

// A value(error) text split into its value, the value's tolerance and the
// error in the value's units ("1.2345(12)" gives 1.2345, 0.00016, 0.0012).
// Returns the failure message ("Bad ()", "Bad err:" + text), empty when the
// text reads.
std::string SplitSummary(const std::string& Text, double& Value, double& Tol, double& Error);

} // namespace CheckOrvante

namespace CommandLine {

// The clock count when the fit command started (Clock::Read).
extern int64_t StartTime;

// Compares the expected fit summary with the calculated one token by token
// (numbers within 1.6 units of the expected token's last digit) and writes
// the report line with the command line. A disagreement, or failures counted
// by the report check, set the exit code to 1. True when they agree.
// NTried and NFailures are the report check's counts.
bool CheckResult(const std::string& Expected, const std::string& Calculated, double LargestError,
                 int32_t NTried, int32_t NFailures);

// One command-line fit of the entry on the observation file of the command
// line (exactly three positional words). With an expected summary
// ("--check") the version and the command line head the report, the log
// from the start of the fit to its summary is kept and compared with the
// reference report, and the summary with the expected one.
void FitHelper(TFitEntry Entry, const RunOptions& Options);

} // namespace CommandLine
