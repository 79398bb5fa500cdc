// SPDX-License-Identifier: MIT
// The faults of a chaos run, drawn with the run's seeded generator.
#pragma once

#include "tests/feeds/chaos_rig.h"

#include <chrono>
#include <random>
#include <set>

// PICDEM_CHAOS_FAULTS="kill,rotation" narrows a run down to those kinds
// (keys rotation, kill, term, influx-stop, influx-kill, broker; "none" for
// no fault at all); all of them otherwise.
std::set<Fault> allowed_faults();

// Faults one after the other for that long, every allowed kind at least once.
void run_faults(ChaosRig& rig, const std::set<Fault>& allowed, std::mt19937& rng,
                std::chrono::seconds length);
