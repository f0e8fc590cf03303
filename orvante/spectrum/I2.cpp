/*
 * Turns fitted polynomials in v into tables of rotational coefficients, one row per vibrational
 * level, and sums a row to get a term value. Init builds the X and B tables, with Add called once
 * per coefficient order. The order of those calls is what gives each column its power of J(J+1),
 * so it must not change. The two tables are shared through global pointers that are null before
 * Init and after Done.
 */
#include "orvante/spectrum/I2.h"

#include <cmath>
#include <memory>

#include "orvante/engine/ModelTypes.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

// Polynomial fits of the X state, from the constant term upwards.
constexpr double GVPP[] = {-107.10818,       214.520797,        -0.607922399,     -0.00141858757,
                           3.82019143e-05,   -5.73555841e-06,   4.2587139727e-07, -2.1521420055e-08,
                           7.5426562796e-10, -1.8694088462e-11, 3.2888828539e-13, -4.0666529118e-15,
                           3.4381808175e-17, -1.8806925284e-19, 5.9544431689e-22, -8.218422772e-25};
// At v = 0 (x = 0.5) the sum is about 0.0373, so J = 1, where J(J+1) = 2, lies about 0.0746 above
// J = 0.
constexpr double BVPP[] = {0.03736794,        -0.0001131435,    -8.67287e-07,      1.918854e-07,
                           -3.6166526e-08,    4.020449818e-09,  -2.8935251598e-10, 1.4144383098e-11,
                           -4.8474681409e-13, 1.1854723038e-14, -2.0798725007e-16, 2.5981170669e-18,
                           -2.2555702702e-20, 1.2934238536e-22, -4.4045975254e-25, 6.744921787e-28};
// Base-10 logarithms of magnitudes, which is why Init passes a negative validTo. At v = 0 the
// exponent -8.34218 stands for about 4.55e-9.
constexpr double DVPP[] = {-8.34218,         0.001901,          0.000371143,      -9.518934e-05,
                           1.25325381e-05,   -9.10932216e-07,   4.049083858e-08,  -1.1575485821e-09,
                           2.1733635243e-11, -2.6660559125e-13, 2.0578732386e-15, -9.074012661e-18,
                           1.74367055e-20};
constexpr double HVPP[] = {-15.29,      0.02047,     -0.001102,   0.000138435,  -7.82726e-06,
                           2.46804e-07, -4.5027e-09, 4.71799e-11, -2.63282e-13, 6.06533e-16};
constexpr double LVPP[] = {-21.548,      -0.02,     0.008392,   -0.00058204, 2.09667e-05,
                           -4.19653e-07, 4.722e-09, -2.792e-11, 6.758e-14};

// Polynomial fits of the B state.
constexpr double GVP[] = {15661.9483,
                          125.6703736408829,
                          -0.7526312444268988,
                          -0.003127037525849298,
                          -4.392558498456961e-06,
                          -1.899435107249887e-06,
                          2.224380807012678e-07,
                          -1.676014042720232e-08,
                          8.683563670641391e-10,
                          -3.078671399135661e-11,
                          7.552330013639277e-13,
                          -1.270630535808003e-14,
                          1.429375491995407e-16,
                          -1.023684706027009e-18,
                          4.212657324053171e-21,
                          -7.577462362194928e-24};
constexpr double BVP[] = {0.028995,          -0.000133469,     -1.61162e-05,      6.7835173e-06,
                          -1.79051106e-06,   3.0206547185e-07, -3.4794261829e-08, 2.8561902358e-09,
                          -1.7206979895e-10, 7.7595479054e-12, -2.6513890769e-13, 6.9031294066e-15,
                          -1.3682710972e-16, 2.0478938663e-18, -2.2740997091e-20, 1.8150581163e-22,
                          -9.8386777963e-25, 3.2417521327e-27, -4.899012068e-30};
constexpr double DVP[] = {-8.209001884286,     0.007113190412519,   0.0004340905277318,
                          -9.605721777562e-05, 1.730885028011e-05,  -1.8909919559e-06,
                          1.358039168958e-07,  -6.680481745255e-09, 2.302833118605e-10,
                          -5.611679327138e-12, 9.615661446243e-14,  -1.13260086468e-15,
                          8.725868160837e-18,  -3.957567680109e-20, 8.009490929555e-23};
constexpr double HVP[] = {-14.65348712192,     0.04963446508802,    -0.007340290103985,
                          0.001689730237341,   -0.0002206356161645, 1.817628406735e-05,
                          -9.9724266324e-07,   3.757341155163e-08,  -9.853630957035e-10,
                          1.794884440039e-11,  -2.225550183643e-13, 1.790906841597e-15,
                          -8.430688292289e-18, 1.761946390023e-20};
constexpr double LVP[] = {-20.56779398652,     0.09641549422252,    -0.02834277157906,
                          0.008554547485751,   -0.00146017281763,   0.0001555475181411,
                          -1.098506966177e-05, 5.339751676406e-07,  -1.824804439137e-08,
                          4.417742928443e-10,  -7.531646372655e-12, 8.837566823284e-14,
                          -6.790347263578e-16, 3.074366655601e-18,  -6.215959154851e-21};
constexpr double MVP[] = {-26.333,       0.04606,      0.00589,       -0.00064756, 3.62617e-05,
                          -1.112255e-06, 1.896372e-08, -1.681439e-10, 6.0532e-13};

} // namespace

// Levels run from 0 to vMax inclusive, hence one row more than vMax. The rows start empty and grow
// by one coefficient with each Add.
TI2State::TI2State(int32_t vMax) : VMax(vMax), Y(size_t(vMax) + 1) {}

void TI2State::Add(int32_t validTo, std::span<const double> coefficients, int32_t scale,
                   bool halfInteger) {
  // Checked before the first push, so a refused fit leaves the rows equally long. A limit equal to
  // VMax passes: the B state has 72 levels above v = 0 and its first fit is valid to 72.
  if (std::abs(validTo) < VMax) throw Mixture::NotYet();
  for (int32_t v = 0; v <= VMax; ++v) {
    const double x = halfInteger ? v + 0.5 : double(v);
    double p = 0;
    // Horner's scheme from the highest power down. The index is unsigned, so it is compared before
    // being decremented; a test for i >= 0 would never end.
    for (size_t i = coefficients.size(); i-- > 0;)
      p = p * x + coefficients[i];
    if (validTo < 0) p = std::pow(10.0, p);
    // A power of ten cannot be negative, so the sign of a logarithmic fit has to come from scale:
    // -1 makes the column lower the energy.
    Y[size_t(v)].push_back(p * scale);
  }
}

// The row is looked up with at(), so a level outside 0..VMax throws; a negative v turns into a
// huge index and throws as well. A level without coefficients gives 0.
double TI2State::E(int32_t v, double J) const {
  const TDoubleArray& y = Y.at(size_t(v));
  if (y.empty()) return 0;
  // At J = 0 every term but the first vanishes, so the sum can be skipped. Negative J is treated
  // as 0.
  if (J <= 0) return y[0];
  const double x = J * (J + 1);
  double e = 0;
  for (size_t k = y.size(); k-- > 0;)
    e = e * x + y[k];
  return e;
}

void TI2State::ShowConstants(int32_t v) const {
  TextChannel& log = Worker::Log();
  log.WriteLn(Format("v = %d", v));
  const TDoubleArray& y = Y.at(size_t(v));
  for (size_t k = 0; k < y.size(); ++k)
    log.WriteLn(Format("Y[%d]= %e", int32_t(k), y[k]));
  log.WriteLn("");
}

namespace I2 {

TI2State* I2X = nullptr;
TI2State* I2B = nullptr;

void Init() {
  // A second call keeps the existing tables, so pointers already taken from I2X and I2B stay
  // valid.
  if (I2X) return;
  // Both tables are held locally until complete. If an Add throws, they are freed and the globals
  // stay null, so a later Init starts afresh.
  auto x = std::make_unique<TI2State>(78);
  x->Add(89, GVPP, 1, true);
  x->Add(89, BVPP, 1, true);
  // From here on the X fits are in v itself, while those above and all the B fits are in v + 1/2.
  // Mixing up the flag would shift the constants by half a level.
  x->Add(-89, DVPP, -1, false);
  x->Add(-108, HVPP, -1, false);
  x->Add(-108, LVPP, -1, false);
  auto b = std::make_unique<TI2State>(72);
  b->Add(72, GVP, 1, true);
  b->Add(75, BVP, 1, true);
  b->Add(-73, DVP, -1, true);
  b->Add(-73, HVP, -1, true);
  b->Add(-73, LVP, -1, true);
  b->Add(-72, MVP, -1, true);
  I2X = x.release();
  I2B = b.release();
}

// Clearing the pointers lets Init build the tables again and makes a repeated Done harmless.
// Pointers copied from them earlier dangle after this.
void Done() {
  delete I2X;
  delete I2B;
  I2X = I2B = nullptr;
}

} // namespace I2
