#include "vrxnum.h"

VRXNum::VRXNum() { }
