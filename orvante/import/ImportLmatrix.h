// Harmonic normal modes from quantum-chemistry outputs (Gaussian logs,
// Molden files, Molpro XML output, ezSpectrum input), read into one new
// vibrating molecule per file: one electronic state per calculated state
// with its nuclei and modes, and a Franck-Condon moment from every later
// state to the first. The readers share the builders declared here, so
// that naming, dummy atoms, skipped modes and the consistency check of the
// frequencies against the l matrix behave alike for every format.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TMixture;
class TTextStream;
class TVibratingMolecule;
class TElectronicState;
class TDOMElement;

namespace ImportLmatrix {

// The new mixture of a file of any of the four formats (detected from its
// first bytes); the caller owns it. The stream stays the caller's.
std::unique_ptr<TMixture> ImportLmatrixFile(TTextStream& Stream);
std::unique_ptr<TMixture> ImportGaussianFile(TTextStream& Stream);
std::unique_ptr<TMixture> ImportMoldenFile(TTextStream& Stream);
// An XML document: Molpro output (root "molpro") or ezSpectrum input (root
// "root"); any other root is "Unknown XML file type".
std::unique_ptr<TMixture> ImportXMLFile(TTextStream& Stream);
std::unique_ptr<TMixture> ImportMolproXLMFile(TDOMElement* Root);
std::unique_ptr<TMixture> ImportEzSpectrumXLMFile(TDOMElement* Root);

// ---- The builders every reader goes through.
// Names the mixture and makes the species and the molecule.
TVibratingMolecule* MakeBase(TMixture& Mixture);
// Manifold and state "S" + N under the molecule.
TElectronicState* AddState(int32_t N, TVibratingMolecule& Molecule);
// Adds atom Index (0-based; dummies add nothing) and returns the mass not
// used: the exact isotope mass when the standard weight was set, and the
// other way round.
double AddAtom(TElectronicState& State, int32_t& Index, const std::string& Symbol, bool Renumber,
               bool UseAverageMass, double X, double Y, double Z);
// Adds mode Index (0-based) unless the frequency is below 1 cm-1; the
// vector holds x, y, z per atom.
void AddMode(TElectronicState& State, int32_t& Index, double Frequency,
             const std::vector<double>& Vector);
// Marks the lower state's manifold initial and, for two different states,
// links them with a Franck-Condon moment.
void AddFCF(TElectronicState& Upper, TElectronicState& Lower);
// Names nucleus Index from its element symbol (O, or H1, H2, ... once the
// symbol repeats).
void NumberNucleus(TVibratingMolecule& Molecule, int32_t Index, const std::string& Symbol);
// Splits a name at its first digit: the text before it, and the rest as a
// number (-1 when the name has no digit).
std::string ExtractBase(const std::string& Name, int32_t& Number);
// The blank-separated words of a text (a line, or an element's text).
std::vector<std::string> Words(const std::string& Text);
// An attribute's value with blanks trimmed; a missing one is "" when
// Optional, else an error naming the attribute and the element.
std::string FindValue(const std::string& Name, TDOMElement* Element, bool Optional);
// The largest difference (cm-1) between the state's frequencies and those
// a normal-coordinate analysis of its l matrix gives. Above the tolerance
// the user is told once and the details go to the log; it never raises.
double CheckLmatrix(TElectronicState& State, double Tolerance, bool Verbose);

// Fills the "l matrix" import slot.
void Init();

} // namespace ImportLmatrix
