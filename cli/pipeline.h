#pragma once

struct Job;

// Runs the job from its input to its output, a few MiB of lines at a time on every core, and
// returns the exit status: 0 on success, 1 when reading or writing failed. Errors go to
// standard error.
int runJob(const Job &job);
