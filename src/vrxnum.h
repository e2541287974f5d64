#pragma once

#include "vrxnum_global.h"

#include "common/taskresult.h"
#include "files/importfile.h"
#include "form/formnumprocess.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"
#include "process/processtype.h"

/** The library's marker class, which nothing uses. Including this header includes every
 * public class of the library. */
class VRXNUM_EXPORT VRXNum
{
public:
    /** Makes a marker. */
    VRXNum();
};
