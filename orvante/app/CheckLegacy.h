// The line-listing checks of the two legacy model formats: a calculation
// from the loaded model against the listing the old program wrote for the
// same data, level by level and line by line.
#pragma once

#include <cstdint>

class TMixture;
class TTextStream;

namespace OrvanteImport {
// The listing of the earlier versions (fixed columns). NoOm recomputes the
// listed Omega from the spin-component number, NoF1 leaves out the F1
// comparisons, NoOmega those of Omega, N and f. Returns the largest
// difference; NTried grows by the data lines read.
double CheckOldOrvanteFile(TMixture* Mixture, TTextStream& Stream, int32_t& NTried, double Tol,
                           int32_t& NFail, bool NoOm, bool NoF1, bool NoOmega);
} // namespace OrvanteImport

namespace VexaImport {
// The listing of the older symmetric-top program (15 items a line). Returns
// the largest difference; NTried grows by the lines read.
double CheckVexaFile(TMixture* Mixture, TTextStream& Stream, int32_t& NTried, double Tol,
                     int32_t& NFail);
} // namespace VexaImport

namespace CheckLegacy {
// The rows "--testold", "--testoldnoom", "--testoldnof1", "--testoldnoomega"
// and "--testvexa".
void RegisterChecks();
} // namespace CheckLegacy
