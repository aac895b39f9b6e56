#pragma once
// The Prometheus endpoint: the meter's newest values and its running totals at /metrics, served
// by prometheus-cpp's own HTTP threads. Another subscriber of the reading pipeline; taking a
// reading only sets a few atomic values, so a scrape never makes the reading side wait.
//
//   kestrov_voltage_volts, kestrov_current_amperes, kestrov_power_watts, kestrov_resistance_ohms
//   kestrov_charge_coulombs_total, kestrov_energy_joules_total, kestrov_readings_total,
//   kestrov_line_errors_total, kestrov_meter_up       all with the label meter="ID"
//
// Threads: TakeReading and LineChanged from the pipeline's thread, AddLineErrors from any.
#include <cstdint>
#include <memory>
#include <string>

#include "record/integrator.h"
#include "record/pipeline.h"

class MetricsEndpoint : public ReadingSubscriber {
public:
    // Listens on `address` ("127.0.0.1:9464", "[::1]:9464"). Throws std::runtime_error with a
    // message naming the address, the cause (port in use, not an address of this machine, IPv6
    // missing from the web server library...) and what to do when it cannot.
    MetricsEndpoint(const std::string& address, const std::string& meterId);
    ~MetricsEndpoint() override;
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    void TakeReading(const TimedReading& reading) override;
    void LineChanged(LineChange change, std::chrono::steady_clock::time_point when,
                     std::chrono::system_clock::time_point wall) override;
    // Malformed input seen on the line.
    void AddLineErrors(std::uint64_t count);

    // The port it listens on (useful when asked for port 0).
    int Port() const;

private:
    struct Metrics;
    std::unique_ptr<Metrics> metrics_;
    // The pipeline's thread only.
    ChargeTotal total_;
    double countedAmpereHours_ = 0;
    double countedWattHours_ = 0;
};
