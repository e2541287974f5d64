#pragma once

#include "vrxnum_global.h"

class VRXNUM_EXPORT VRXNum
{
public:
    VRXNum();
};
