#include "linereader.h"
// PLACEHOLDER
