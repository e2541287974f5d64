#pragma once

struct Job;

// Fills the set of every --exclude and --only from its FILE, read as an input is, in the order
// given: each FILE's lines go through the steps before its own, as the lines held against it
// do, so that both are compared as they are at that step. A --dedup changes no set and is left
// out. False, with the message written, where a FILE cannot be read whole.
bool loadLineSets(Job &job);
