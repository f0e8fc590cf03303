// Transition-moment operators: the kinds, their settings, unit factors and
// symbolic listings.
#include "orvante/Mixture.h"

ORV_CLASS_INFO(TTransitionMoment, "")
ORV_CLASS_INFO(TSingleTransitionMoment, "")
ORV_CLASS_INFO(TNuclearMagneticMoment, "")
ORV_CLASS_INFO(TBaseRotationalTransitionMoment, "")
ORV_CLASS_INFO(TRotationalTransitionMoment, "")
ORV_CLASS_INFO(TCartesianTransitionMoment, "")
ORV_CLASS_INFO(TSphericalTransitionMoment, "")
ORV_CLASS_INFO(TMagneticTransitionMoment, "")
ORV_CLASS_INFO(TSpinTransitionMoment, "")
ORV_CLASS_INFO(TOrbitalTransitionMoment, "")
ORV_CLASS_INFO(TQuadrupoleTransitionMoment, "")
ORV_CLASS_INFO(TForbiddenTransitionMoment, "")
ORV_CLASS_INFO(TAxisSwitch, "")

bool TTransitionMoment::CheckProjections(int32_t, int32_t) { throw Mixture::NotYet(); }
// Like CheckProjections above, a call that lands here throws instead of returning false, so the
// caller cannot take it for a negative answer. A caller that must go on has to catch
// Mixture::NotYet.
bool TTransitionMoment::CheckMatrixElementsAvailable() { throw Mixture::NotYet(); }
