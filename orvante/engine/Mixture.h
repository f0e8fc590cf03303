// Every header of the simulation model at once, for the tests; the engine's
// own sources include the one they need.
#pragma once

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/Observation.h"
#include "orvante/engine/StateFunctions.h"
#include "orvante/engine/TransitionMoments.h"
