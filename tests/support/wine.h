#pragma once

// True in a Windows program that Wine runs, false elsewhere. For the cases that fail only
// because of what Wine does not do as Windows does.
bool runningUnderWine();
