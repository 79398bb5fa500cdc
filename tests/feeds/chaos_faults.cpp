// SPDX-License-Identifier: MIT
#include "tests/feeds/chaos_faults.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Ties a fault to its key in the environment list and to its weight.
struct FaultKind {
    Fault kind;
    const char* key; // in PICDEM_CHAOS_FAULTS
    double weight;   // how often it is drawn, once every kind has come once
};

// The weights are relative: with all kinds allowed they sum to 90, so a rotation is drawn 25 times
// in 90.
constexpr std::array<FaultKind, 6> kinds{{{Fault::rotation, "rotation", 25},
                                          {Fault::follower_kill, "kill", 20},
                                          {Fault::follower_term, "term", 15},
                                          {Fault::influx_stop, "influx-stop", 10},
                                          {Fault::influx_kill, "influx-kill", 10},
                                          {Fault::broker, "broker", 10}}};

void do_fault(ChaosRig& rig, Fault kind, bool rotations, std::mt19937& rng) {
    const auto between = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    const auto ms = [&](int low, int high) {
        return std::chrono::milliseconds(between(low, high));
    };
    switch (kind) {
    case Fault::follower_kill:
    case Fault::follower_term: {
        const int signal = kind == Fault::follower_kill ? SIGKILL : SIGTERM;
        // A coin decides whether the follower stays down for 2–5 s. Only then, and only when
        // rotations are allowed, the third argument is 1 or 2; otherwise it is 0.
        const bool stays_down = between(0, 1) == 0;
        rig.restart_follower(signal, stays_down ? ms(2000, 5000) : 0ms,
                             stays_down && rotations ? between(1, 2) : 0);
        if (stays_down && rotations && between(0, 1) == 0) {
            rig.idle(ms(50, 400)); // the follower catches up on the copies meanwhile
            rig.rotate();
        }
        break;
    }
    case Fault::influx_stop:
        rig.stop_influx(ms(5000, 20000));
        rig.idle(ms(3000, 5000)); // so that the delay of the others shows alone
        break;
    case Fault::influx_kill:
        rig.kill_influx();
        break;
    case Fault::broker:
        rig.restart_broker(ms(300, 3000));
        break;
    // Rotation, and any kind not named above.
    default:
        rig.rotate();
    }
}

} // namespace

std::set<Fault> allowed_faults() {
    const char* list = std::getenv("PICDEM_CHAOS_FAULTS");
    std::set<Fault> allowed;
    for (const FaultKind& kind : kinds) {
        if (list == nullptr ||
            ("," + std::string(list) + ",").find(","s + kind.key + ",") != std::string::npos) {
            allowed.insert(kind.kind);
        }
    }
    return allowed;
}

void run_faults(ChaosRig& rig, const std::set<Fault>& allowed, std::mt19937& rng,
                std::chrono::seconds length) {
    // The bag holds each allowed kind once, shuffled, so the first faults go through every kind
    // before any weighted draw. Disallowed kinds keep a weight of 0, so that draw's index still
    // lines up with kinds.
    std::vector<Fault> bag;
    std::vector<double> chances;
    for (const FaultKind& kind : kinds) {
        if (allowed.contains(kind.kind)) {
            bag.push_back(kind.kind);
        }
        chances.push_back(allowed.contains(kind.kind) ? kind.weight : 0.0);
    }
    std::shuffle(bag.begin(), bag.end(), rng);
    std::discrete_distribution<std::size_t> draw(chances.begin(), chances.end());
    const bool rotations = allowed.contains(Fault::rotation);
    const auto end = ChaosClock::now() + length;
    while (ChaosClock::now() < end) {
        const bool was_stopped = rig.influx_stopped();
        rig.idle(std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 2500)(rng)));
        // Half the time a rotation follows InfluxDB's restart within the idle.
        if (was_stopped && !rig.influx_stopped() && rotations && rng() % 2 == 0) {
            rig.rotate(); // while the InfluxDB sink catches up
        }
        // With nothing allowed, the run only idles until the end.
        if (allowed.empty()) {
            continue;
        }
        const Fault kind = bag.empty() ? kinds.at(draw(rng)).kind : bag.back();
        // A second InfluxDB stop or kill while it is stopped is skipped, and it stays in the bag
        // for later.
        if (rig.influx_stopped() && (kind == Fault::influx_stop || kind == Fault::influx_kill)) {
            continue; // comes again later
        }
        if (!bag.empty()) {
            bag.pop_back();
        }
        // The sample is taken before the fault, so the extra writes after it are charged to this
        // kind.
        rig.sample_influx(kind);
        do_fault(rig, kind, rotations, rng);
    }
    rig.continue_influx();
}
