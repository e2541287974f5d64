#pragma once

// VRXNUM_EXPORT marks what the library exports; the build generates it for each platform.
#include "vrxnum_export.h"
