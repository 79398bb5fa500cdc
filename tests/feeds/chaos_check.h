// SPDX-License-Identifier: MIT
// What the chaos test finds at the end: for each sink, the records that the
// log's files hold and the sink does not show or shows with other values;
// the MQTT states that came twice, put down to the fault between the two
// copies; the points InfluxDB took in again; the Prometheus counters; and
// the delay of the MQTT states while influxd hung.
#pragma once

#include "tests/feeds/chaos_log.h"
#include "tests/feeds/chaos_rig.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct SinkFindings {
    std::vector<std::string> missing; // held records the sink never showed
    std::vector<std::string> wrong;   // shown with other values: what came, then what was written
    std::vector<std::string> unknown; // what came that was never written
    std::size_t got_though_lost = 0;  // lost by logrotate's window, yet forwarded before it
};

struct ChaosFindings {
    std::size_t written = 0;
    std::size_t held = 0;
    std::vector<std::string> lost_by_window; // records written that no file holds
    std::vector<std::string> held_twice;     // records that two files hold (logrotate's doing)
    SinkFindings influx;
    SinkFindings mqtt;
    std::map<std::string, long> mqtt_duplicates; // by the fault between the two copies
    std::vector<std::string> mqtt_duplicated;    // the records, each with that fault
    std::map<std::string, long> influx_extra;    // points taken in again, by the fault before
    std::map<std::string, long> faults;          // how many of each kind
    long prom_records = -1;
    long prom_reconnections = -1;
    long prom_last = -1;
    long reconnections_written = 0;
    long reconnections_held = 0;
    double worst_delay_influx_stopped = -1; // s, of an MQTT state while influxd was stopped
    std::size_t delays_measured = 0;
};

// Everything, from the rig after the run.
ChaosFindings collect_findings(const ChaosRig& rig, const std::vector<TruthRecord>& truth,
                               const HeldLog& held, long reconnections_written);

// The states as the subscriber got them, against the records.
void check_states(const std::vector<StateArrival>& arrivals, const std::vector<TruthRecord>& truth,
                  const HeldLog& held, const std::vector<FaultEvent>& events,
                  ChaosFindings& findings);

// InfluxDB's points, against the records; and the extra writes.
void check_points(const ChaosRig& rig, const std::vector<TruthRecord>& truth, const HeldLog& held,
                  ChaosFindings& findings);

// The textfile's counters and the newest record's time.
void read_prometheus(const std::string& text, ChaosFindings& findings);

// "12.34 s": the moment, from the first record's write on.
std::string moment(ChaosClock::time_point origin, ChaosClock::time_point at);
// The faults, one a line, for a message.
std::string timeline(std::vector<FaultEvent> events, ChaosClock::time_point origin);

// The first few of a list, for a message.
std::string first_few(const std::vector<std::string>& items, std::size_t count = 5);

nlohmann::json findings_json(const ChaosFindings& findings);
