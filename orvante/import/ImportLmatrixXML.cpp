// The two XML formats of normal modes: Molpro's XML output (frequency job
// steps with an atom array and the vibrations) and the input file of the
// ezSpectrum Franck-Condon program (an initial and target states).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/Mixture.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"

namespace ImportLmatrix {

namespace {

// Keeps the element children in document order and drops text, comments and other nodes. The
// pointers still belong to the document and are good only as long as it is.
std::vector<TDOMElement*> Children(TDOMNode* node) {
  std::vector<TDOMElement*> v;
  for (TDOMNode* c = node->GetFirstChild(); c; c = c->NextSibling())
    if (c->NodeType() == ELEMENT_NODE) v.push_back(static_cast<TDOMElement*>(c));
  return v;
}

// The character data of the element's first child.
std::string Text(TDOMElement* e) {
  // Later children are not looked at, so an element that opens with a comment gives that comment's
  // text. An empty element gives an empty string.
  TDOMNode* c = e->GetFirstChild();
  return c ? c->GetNodeValue() : std::string();
}

// Text that TryStrToBoolean rejects counts as Default, so a malformed flag does not stop the
// import.
bool Boolean(const std::string& text, bool Default) {
  bool v = Default;
  return PropHelp::TryStrToBoolean(text, v) ? v : Default;
}

// ---- Molpro
class TMolproImport {
public:
  std::unique_ptr<TMixture> Run(TDOMElement* root) {
    if (root->NodeName() != "molpro") throw EReportException("Expected molpro node");
    m_mix.reset(TMNode::New<TMixture>(nullptr));
    m_mol = MakeBase(*m_mix);
    for (TDOMElement* job : Children(root)) {
      if (job->NodeName() != "job") continue;
      for (TDOMElement* step : Children(job))
        if (step->NodeName() == "jobstep" && step->GetAttribute("command") == "FREQ") {
          // Search fills m_atoms and m_vibrations and Load turns them into one state, so the two
          // calls belong together for each FREQ step directly under a job.
          Search(step);
          Load();
        }
    }
    return std::move(m_mix);
  }

private:
  std::unique_ptr<TMixture> m_mix;
  TVibratingMolecule* m_mol = nullptr;
  // The first state loaded, kept as the partner in AddFCF for every state of the file.
  TElectronicState* m_first = nullptr;
  int32_t m_states = 0;
  TDOMElement* m_atoms = nullptr;
  TDOMElement* m_vibrations = nullptr;

  // Walks the children in document order, the last atom array and the last vibrations winning. A
  // nested jobstep is entered only once vibrations are known: one placed before them is passed
  // over, one after them can supply or replace the atom array.
  void Search(TDOMElement* step) {
    for (TDOMElement* c : Children(step)) {
      if (c->NodeName() == "cml:atomArray")
        m_atoms = c;
      else if (c->NodeName() == "vibrations")
        m_vibrations = c;
      else if (c->NodeName() == "jobstep" && m_vibrations)
        Search(c);
    }
  }

  void Load() {
    // A FREQ step without vibrations adds no state and uses up no state number.
    if (!m_vibrations) return;
    if (!m_atoms) throw EReportException("vibrations without cml:atomArray");
    TElectronicState* state = AddState(m_states++, *m_mol);
    const auto atoms = Children(m_atoms);
    // All states share the nuclei of one molecule, so a later step must bring the same number of
    // atoms. The test is skipped while the molecule still has none.
    if (m_mol->NNuclei() > 0 && m_mol->NNuclei() != int32_t(atoms.size()))
      throw EReportException(
          Format("Inconsistent number of atoms %d %d", m_mol->NNuclei(), int32_t(atoms.size())));
    int32_t index = 0;
    for (TDOMElement* a : atoms)
      (void)AddAtom(*state, index, FindValue("elementType", a, false), false, true,
                    StrToFloat(FindValue("x3", a, false)), StrToFloat(FindValue("y3", a, false)),
                    StrToFloat(FindValue("z3", a, false)));
    int32_t mode = 0;
    for (TDOMElement* n : Children(m_vibrations)) {
      if (n->NodeName() != "normalCoordinate") continue;
      const double w = StrToFloat(FindValue("wavenumber", n, false));
      // Words that are not numbers are dropped without a message, so v holds just the numeric
      // components, in file order.
      std::vector<double> v;
      for (const std::string& t : Words(Text(n))) {
        double x = 0;
        if (MathSup::TryStrToFloatEx(t, x)) v.push_back(x);
      }
      AddMode(*state, mode, w, v);
    }
    (void)state->FixupProperties();
    state->DoCheckOrthogonal(0.0002);
    (void)CheckLmatrix(*state, 0.1, false);
    // The first state becomes its own partner here, so AddFCF also runs for that state with
    // itself.
    if (!m_first) m_first = state;
    AddFCF(*state, *m_first);
    // Without this reset a following FREQ step that has no vibrations would load this step's data
    // a second time.
    m_atoms = nullptr;
    m_vibrations = nullptr;
  }
};

// ---- ezSpectrum
class TEzSpectrumImport {
public:
  std::unique_ptr<TMixture> Run(TDOMElement* root) {
    if (root->NodeName() != "root") throw EReportException("Expected root node");
    m_mix.reset(TMNode::New<TMixture>(nullptr));
    m_mol = MakeBase(*m_mix);
    for (TDOMElement* c : Children(root)) {
      const std::string& name = c->NodeName();
      if (name == "job_parameters") {
        const std::string t = FindValue("temperature", c, false);
        // A missing or malformed temperature leaves the simulation's own value in place.
        double x = 0;
        if (TryStrToFloat(t, x) && m_mix->GetSimulation(0))
          m_mix->GetSimulation(0)->SetParameter(TSimulation::pTemperature, x);
      } else if (name == "initial_state") {
        m_initial = ReadState(c);
        // The next ReadState overwrites m_zeroPoint, so the initial state's sum is saved for the
        // target states that follow.
        m_initialZeroPoint = m_zeroPoint;
      } else if (name == "target_state") {
        if (!m_initial) throw EReportException("target_state before initial_state");
        TElectronicState* s = ReadState(c);
        AddFCF(*s, *m_initial);
        // Takes the zero-point energies out of the origin. With an ip of 80000 cm-1, a target sum
        // of 5000 and an initial sum of 5200 the origin becomes 80200; adding 5000 and taking off
        // 5200 gives the 80000 back.
        s->SetParameter(TState::pOrigin,
                        s->GetParameter(TState::pOrigin) - m_zeroPoint + m_initialZeroPoint);
      }
    }
    return std::move(m_mix);
  }

private:
  std::unique_ptr<TMixture> m_mix;
  TVibratingMolecule* m_mol = nullptr;
  TElectronicState* m_initial = nullptr;
  // Half the sum of the frequencies, for the initial state and for the state read last.
  double m_initialZeroPoint = 0, m_zeroPoint = 0;
  int32_t m_states = 0;

  // Handles the children in file order, and the steps depend on it: the first geometry sizes the
  // molecule, which the modes and frequencies need, and a reordering acts on the modes as they
  // stand at that point.
  TElectronicState* ReadState(TDOMElement* e) {
    TElectronicState* s = AddState(m_states++, *m_mol);
    m_zeroPoint = 0;
    bool firstGeometry = true;
    for (TDOMElement* c : Children(e)) {
      const std::string& name = c->NodeName();
      if (name == "ip") {
        // The file gives eV and the origin is in cm-1: 10 eV becomes about 80655.
        s->SetParameter(TState::pOrigin,
                        double(Units::Convert(StrToFloat(Trim(Text(c))), TResonanceUnits::eV,
                                              TResonanceUnits::cm1)));
      } else if (name == "geometry") {
        Geometry(*s, c, firstGeometry);
        firstGeometry = false;
      } else if (name == "normal_modes") {
        Modes(*s, c);
      } else if (name == "frequencies") {
        int32_t k = 0;
        for (const std::string& t : Words(FindValue("text", c, false))) {
          const double w = StrToFloat(t);
          // More frequencies than modes raise; fewer are accepted and leave the remaining modes as
          // they were.
          if (k >= m_mol->NModes()) throw EReportException("Too many modes for Nuclei");
          s->Mode(k++)->SetParameter(TVibrationalMode::pOmega, w);
          // Frequencies of 1000 and 3000 add 500 and 1500, a zero-point energy of 2000.
          m_zeroPoint += w / 2;
        }
      } else if (name == "manual_coordinates_transformation") {
        if (Boolean(FindValue("if_manual", c, true), false))
          throw EReportException(name + " not implemented");
      } else if (name == "manual_normal_modes_reordering") {
        if (Boolean(FindValue("if_manual", c, true), false)) Reorder(*s, c);
      }
    }
    s->Normalize();
    s->DoCheckOrthogonal(0.002);
    (void)CheckLmatrix(*s, 0.0001, false);
    m_mol->CheckProperties();
    return s;
  }

  void Geometry(TElectronicState& s, TDOMElement* c, bool renumber) {
    const bool linear = Boolean(FindValue("linear", c, true), false);
    int32_t n = 0;
    const std::string count = FindValue("number_of_atoms", c, false);
    // The upper limit also keeps 3 * n below far within 32 bits: at most 300000.
    if (!TryStrToInt(count, n) || n < 1 || n > 100000)
      throw EReportException("Bad number_of_atoms: " + count);
    if (m_mol->NNuclei() == 0) {
      m_mol->SetNNuclei(TMolecule::snNuclei, n);
      // Three atoms give 3 modes when bent and 4 when linear. A single atom would give -3, hence
      // the floor of 0. The linear flag counts only here, when the molecule is first sized.
      m_mol->SetNModes(TVibratingMolecule::snModes, std::max(0, 3 * n - (linear ? 5 : 6)));
    } else if (m_mol->NNuclei() != n) {
      throw EReportException(Format("Inconsistent number of atoms: %d %d", n, m_mol->NNuclei()));
    }
    const auto t = Words(FindValue("text", c, false));
    int32_t index = 0;
    // Four words make one atom: its name and three coordinates. An incomplete group at the end is
    // dropped, so 9 words give two atoms.
    for (size_t i = 0; i + 4 <= t.size(); i += 4)
      (void)AddAtom(s, index, t[i], renumber, false, StrToFloat(t[i + 1]), StrToFloat(t[i + 2]),
                    StrToFloat(t[i + 3]));
  }

  void Modes(TElectronicState& s, TDOMElement* c) {
    const auto atoms = Words(FindValue("atoms", c, false));
    // A missing or malformed attribute counts as mass-weighted, and the components are then stored
    // unchanged.
    const bool weighted = Boolean(FindValue("if_mass_weighted", c, true), true);
    s.AdjustNuclei(false);
    const int32_t n = m_mol->NNuclei();
    // Components are stored by atom position, so the names must follow the order of the nuclei. A
    // list shorter than the nuclei is checked as far as it goes.
    for (size_t i = 0; i < atoms.size() && i < size_t(n); ++i) {
      int32_t number = 0;
      const std::string name = s.Nuclei[i]->GetName();
      if (ExtractBase(name, number) != atoms[i])
        throw EReportException(Format("Atoms out of order in modes: %s %s", name, atoms[i]));
    }
    const auto t = Words(FindValue("text", c, false));
    const int32_t modes = m_mol->NModes();
    // Runs through the words once in the file's layout: blocks of up to three modes, one row per
    // atom, three components per mode. With 3 atoms and 3 modes, the y of atom 1 in mode 2 is word
    // 9 + 6 + 1 = 16. Four modes need a second block that holds mode 3 alone.
    size_t k = 0;
    for (int32_t b = 0; b <= (modes - 1) / 3; ++b)
      for (int32_t a = 0; a < n; ++a) {
        const double mass = static_cast<TMolecularNucleus*>(s.Nuclei[size_t(a)])->Mass();
        for (int32_t m = 3 * b; m <= std::min(3 * b + 2, modes - 1); ++m)
          for (int32_t x = 0; x < 3; ++x) {
            if (k >= t.size()) throw EReportException("Too few normal mode components");
            double v = StrToFloat(t[k++]);
            if (!weighted) v /= std::sqrt(mass);
            s.Mode(m)->SetParameter(TVibrationalMode::FirstLParameter + 3 * a + x, v);
          }
      }
  }

  // Word j of new_order is the position, counted from 0, that mode j moves to. The pointers are
  // collected before anything moves, because s.Mode(j) may name another mode afterwards.
  void Reorder(TElectronicState& s, TDOMElement* c) {
    const int32_t n = m_mol->NModes();
    std::vector<TVibrationalMode*> modes;
    for (int32_t j = 0; j < n; ++j)
      modes.push_back(s.Mode(j));
    bool changed = true;
    // Moving one mode can shift others already placed, so passes repeat until one changes nothing.
    // A list with a repeated position cannot settle and ends in the exception below.
    for (int32_t pass = 0; pass <= n && changed; ++pass) {
      changed = false;
      const auto order = Words(FindValue("new_order", c, true));
      for (int32_t j = 0; j < n; ++j) {
        int32_t to = 0;
        if (size_t(j) >= order.size() || !TryStrToInt(order[size_t(j)], to) || to < 0 || to >= n)
          throw EReportException("Can't reorder modes");
        if (modes[size_t(j)]->GetComponentIndex() != to) {
          modes[size_t(j)]->SetComponentIndex(to);
          changed = true;
        }
      }
    }
    if (changed) throw EReportException("Can't reorder modes");
  }
};

} // namespace

std::unique_ptr<TMixture> ImportMolproXLMFile(TDOMElement* Root) {
  return TMolproImport().Run(Root);
}

std::unique_ptr<TMixture> ImportEzSpectrumXLMFile(TDOMElement* Root) {
  return TEzSpectrumImport().Run(Root);
}

std::unique_ptr<TMixture> ImportXMLFile(TTextStream& Stream) {
  // The text as bytes from the stream's position; the document lives only
  // as long as this call, a raise included.
  TMemoryStream bytes(Stream.RestOfFile());
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, bytes, Stream.FileName);
  TDOMElement* root = doc ? doc->GetDocumentElement() : nullptr;
  // A document without a root gives an empty name, which matches neither format and ends in the
  // exception.
  const std::string name = root ? root->NodeName() : std::string();
  if (name == "molpro") return ImportMolproXLMFile(root);
  if (name == "root") return ImportEzSpectrumXLMFile(root);
  throw EReportException("Unknown XML file type");
}

} // namespace ImportLmatrix
