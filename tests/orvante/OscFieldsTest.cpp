// Polarization of the light in field-resolved spectra: the tensor tables
// against the Cartesian closed forms, the factor's selection rules and
// normalisation from the 3j orthogonality, adding amplitudes, the
// main-thread rule, cache clearing and the project file.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OscFields.h"
#include "utils/nj.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

using OscFields::MFactor;
using OscFields::TE;

// The plain coupling coefficient from the second 3j algorithm.
double Tkp(int F1, int M1, int k, int p, int F2, int M2) {
  const int phase = ((F1 - M1) / 2) % 2 == 0 ? 1 : -1;
  return phase * NJ::RacahThreeJ(F1, -M1, k, p, F2, M2);
}

class OscFieldsTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    m.reset(TMNode::New<TMixture>(nullptr));
    sim = m->GetSimulation(0);
  }
  TPolarization* AddLight(TDirection d, double strength) {
    auto* p = TMNode::New<TPolarization>(sim);
    p->SetDirection(TPolarization::sDirection, d);
    p->SetParameter(TOscillatingField::pStrength, strength);
    return p;
  }
  std::unique_ptr<TMixture> m;
  TSimulation* sim = nullptr;
};

} // namespace

TEST_F(OscFieldsTest, TensorTables) {
  const double s2 = std::sqrt(2.0);
  EXPECT_DOUBLE_EQ(TE(2, 0, true), 1);
  EXPECT_DOUBLE_EQ(TE(2, 2, false), -1 / s2);
  EXPECT_DOUBLE_EQ(TE(2, -2, false), 1 / s2);
  EXPECT_DOUBLE_EQ(TE(2, 0, false), 0);
  EXPECT_EQ(TE(2, 2, true), 0);
  EXPECT_EQ(TE(2, 4, false), 0);
  // The tables are the process's: an earlier fix-up of a moment of higher
  // rank may have completed them further already.
  OscFields::NeedRank(4);
  EXPECT_GE(OscFields::ParallelCount(), 2);
  EXPECT_GE(OscFields::PerpendicularCount(), 2);
  EXPECT_EQ(OscFields::PerpendicularLength(1), 5);
  // Rank 2 of z z and of x x: T20 = (3 e_z^2 - 1)/sqrt 6, T2+-2 = (e_x +- i e_y)^2 / 2.
  EXPECT_NEAR(TE(4, 0, true), std::sqrt(2.0 / 3), 1e-14);
  EXPECT_NEAR(TE(4, 0, false), -1 / std::sqrt(6.0), 1e-14);
  EXPECT_NEAR(TE(4, 4, false), 0.5, 1e-14);
  EXPECT_NEAR(TE(4, -4, false), 0.5, 1e-14);
  EXPECT_NEAR(TE(4, 2, false), 0, 1e-14);
  // Rank 3 of z z z: coupling e_z three times to the top rank gives
  // <10 10|20> <20 10|30> = sqrt(2/3) sqrt(3/5).
  OscFields::NeedRank(6);
  EXPECT_GE(OscFields::ParallelCount(), 3);
  EXPECT_EQ(OscFields::PerpendicularLength(2), 7);
  EXPECT_NEAR(TE(6, 0, true), std::sqrt(3.0 / 5) * std::sqrt(2.0 / 3), 1e-14);
}

TEST_F(OscFieldsTest, FactorsWithoutLight) {
  // No simulation: the Delta M = 0 coefficient.
  EXPECT_NEAR(MFactor(2, 0, 2, 4, 0, nullptr), Tkp(2, 0, 2, 0, 4, 0), 1e-14);
  EXPECT_NEAR(MFactor(3, 1, 2, 3, 1, nullptr), Tkp(3, 1, 2, 0, 3, 1), 1e-14);
  OscFields::NeedRank(4);
  // Unpolarized: normalised to 1/(k+1) over all M pairs, 0 beyond |Delta M| > k;
  // the same with a child that is not a polarization node.
  for (bool otherChild : {false, true}) {
    if (otherChild) TMNode::New<TOscillatingField>(sim);
    struct Case {
      int F1, k, F2;
    } cases[] = {{2, 2, 4}, {3, 2, 3}, {3, 4, 5}, {4, 4, 4}, {2, 4, 6}};
    for (const Case& c : cases) {
      double sum = 0;
      for (int M1 = -c.F1; M1 <= c.F1; M1 += 2)
        for (int M2 = -c.F2; M2 <= c.F2; M2 += 2) {
          const double f = MFactor(c.F1, M1, c.k, c.F2, M2, sim);
          if (std::abs(M1 - M2) > c.k)
            EXPECT_EQ(f, 0);
          else
            EXPECT_NEAR(f, Tkp(c.F1, M1, c.k, M1 - M2, c.F2, M2) / std::sqrt(c.k + 1.0), 1e-14);
          sum += f * f;
        }
      EXPECT_NEAR(sum, 1.0 / (c.k + 1), 1e-13) << c.F1 << " " << c.k << " " << c.F2;
    }
  }
}

TEST_F(OscFieldsTest, SelectionRulesOfEachDirection) {
  auto nonZero = [&](int k, int F1, int F2) {
    std::vector<int> dms;
    for (int M1 = -F1; M1 <= F1; M1 += 2)
      for (int M2 = -F2; M2 <= F2; M2 += 2)
        if (std::fabs(MFactor(F1, M1, k, F2, M2, sim)) > 1e-12) dms.push_back(M1 - M2);
    std::sort(dms.begin(), dms.end());
    dms.erase(std::unique(dms.begin(), dms.end()), dms.end());
    return dms;
  };
  TPolarization* light = AddLight(TDirection::poParallel, 1);
  EXPECT_EQ(nonZero(2, 2, 4), (std::vector<int>{0}));
  light->SetDirection(TPolarization::sDirection, TDirection::poCircular);
  EXPECT_EQ(nonZero(2, 2, 4), (std::vector<int>{2}));
  EXPECT_EQ(nonZero(4, 4, 4), (std::vector<int>{4}));
  light->SetDirection(TPolarization::sDirection, TDirection::poPerpendicular);
  EXPECT_EQ(nonZero(2, 2, 4), (std::vector<int>{-2, 2}));
  // The two components have opposite signs.
  const double up = MFactor(2, 2, 2, 4, 0, sim) / Tkp(2, 2, 2, 2, 4, 0);
  const double down = MFactor(2, -2, 2, 4, 0, sim) / Tkp(2, -2, 2, -2, 4, 0);
  EXPECT_NEAR(up, -down, 1e-14);
  EXPECT_NEAR(std::fabs(up), 1 / std::sqrt(2.0), 1e-14);
  // Strength 0 contributes nothing; an out-of-range direction neither.
  light->SetParameter(TOscillatingField::pStrength, 0);
  EXPECT_TRUE(nonZero(2, 2, 4).empty());
  light->SetParameter(TOscillatingField::pStrength, 1);
  light->ModifySetting(TPolarization::sDirection, 7, false, false);
  EXPECT_TRUE(nonZero(2, 2, 4).empty());
  light->SetDirection(TPolarization::sDirection, TDirection::poParallel);
  // A second light adds its amplitude.
  AddLight(TDirection::poPerpendicular, 2);
  for (int M2 = -4; M2 <= 4; M2 += 2) {
    const int M1 = 0;
    const double par = M1 == M2 ? Tkp(2, M1, 2, 0, 4, M2) * 1 : 0;
    const double perp = Tkp(2, M1, 2, M1 - M2, 4, M2) * TE(2, M1 - M2, false);
    EXPECT_NEAR(MFactor(2, M1, 2, 4, M2, sim), par + 2 * perp, 1e-14) << M2;
  }
  int32_t first = -1;
  EXPECT_EQ(light->GetSettingsNames(TPolarization::sDirection, first)[2],
            std::string("Perpendicular"));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(light->HelpOnParameter(1).substr(0, 27), "Relative strength of field ");
}

TEST_F(OscFieldsTest, TablesGrowOnlyOnTheMainThread) {
  std::string message;
  std::thread t([&] {
    try {
      TE(40, 0, true);
    } catch (const Exception& e) {
      message = e.Message;
    }
  });
  t.join();
  EXPECT_EQ(message.rfind("This procedure is not suitable for more than one processor (", 0), 0u)
      << message;
  EXPECT_LT(OscFields::ParallelCount(), 20);
}

TEST_F(OscFieldsTest, ChangingTheLightClearsTheMixturesCaches) {
  TPolarization* light = AddLight(TDirection::poParallel, 1);
  struct TListener {
    void Changed(TMNode* sender, TMNodeChange, int32_t) {
      if (sender == root) ++count;
    }
    TMNode* root = nullptr;
    int count = 0;
  } listener{m.get()};
  const auto l = OnMNodeChange::Of<&TListener::Changed>(&listener);
  MNode::AddMNodeNotification(l, {TMNodeChange::mnCacheCleared});
  m->CachedInformationPresent.store(true);
  light->SetDirection(TPolarization::sDirection, TDirection::poCircular);
  EXPECT_GE(listener.count, 1);
  // A full clear, not only the views' notice of a partial one.
  EXPECT_FALSE(m->CachedInformationPresent.load());
  const int before = listener.count;
  m->CachedInformationPresent.store(true);
  light->SetParameter(TOscillatingField::pStrength, 0.5);
  EXPECT_GT(listener.count, before);
  EXPECT_FALSE(m->CachedInformationPresent.load());
  MNode::RemoveMNodeNotification(l);
}

TEST_F(OscFieldsTest, PolarizationInTheProjectFile) {
  AddLight(TDirection::poPerpendicular, 0.25);
  TXMLDocument doc;
  m->WriteProperties(&doc, true, true);
  auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
  const std::string text(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
  EXPECT_NE(text.find("<Polarization"), std::string::npos) << text;
  EXPECT_NE(text.find("Perpendicular"), std::string::npos) << text;

  TMemoryStream in(text);
  ovXMLRead::TDocumentPtr read;
  ovXMLRead::ReadXMLFile(read, in, "t");
  std::unique_ptr<TMixture> back(TMNode::New<TMixture>(nullptr));
  back->ReadProperties(read->GetDocumentElement(), true);
  TSimulation* s = back->GetSimulation(0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Count(), 1);
  auto* p = dynamic_cast<TPolarization*>(s->GetItem(0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetDirection(TPolarization::sDirection), TDirection::poPerpendicular);
  EXPECT_EQ(p->GetParameter(TOscillatingField::pStrength), 0.25);
}
