#include "feed/metrics_endpoint.h"

#include <cmath>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <stdexcept>

#include "record/row_format.h"

struct MetricsEndpoint::Metrics {
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    std::unique_ptr<prometheus::Exposer> exposer;
    prometheus::Gauge* volts = nullptr;
    prometheus::Gauge* amperes = nullptr;
    prometheus::Gauge* watts = nullptr;
    prometheus::Gauge* ohms = nullptr;
    prometheus::Gauge* up = nullptr;
    prometheus::Counter* coulombs = nullptr;
    prometheus::Counter* joules = nullptr;
    prometheus::Counter* readings = nullptr;
    prometheus::Counter* lineErrors = nullptr;
};

namespace {

prometheus::Gauge& MakeGauge(prometheus::Registry& registry, const std::string& name, const std::string& help,
                             const std::string& meter)
{
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry).Add({{"meter", meter}});
}

prometheus::Counter& MakeCounter(prometheus::Registry& registry, const std::string& name, const std::string& help,
                                 const std::string& meter)
{
    return prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add({{"meter", meter}});
}

}  // namespace

MetricsEndpoint::MetricsEndpoint(const std::string& address, const std::string& meterId)
    : metrics_(std::make_unique<Metrics>())
{
    auto& r = *metrics_->registry;
    metrics_->volts = &MakeGauge(r, "kestrov_voltage_volts", "The meter's newest voltage reading.", meterId);
    metrics_->amperes = &MakeGauge(r, "kestrov_current_amperes", "The meter's newest current reading.", meterId);
    metrics_->watts = &MakeGauge(r, "kestrov_power_watts", "Voltage times current of the newest reading.", meterId);
    metrics_->ohms = &MakeGauge(r, "kestrov_resistance_ohms",
                                "Voltage over current of the newest reading (NaN at zero current).", meterId);
    metrics_->up = &MakeGauge(r, "kestrov_meter_up", "1 while the meter's serial line is open, else 0.", meterId);
    metrics_->coulombs = &MakeCounter(r, "kestrov_charge_coulombs_total",
                                      "Charge drawn since the start (trapezoid rule over receive time).", meterId);
    metrics_->joules = &MakeCounter(r, "kestrov_energy_joules_total",
                                    "Energy drawn since the start (trapezoid rule over receive time).", meterId);
    metrics_->readings = &MakeCounter(r, "kestrov_readings_total", "Whole readings received.", meterId);
    metrics_->lineErrors = &MakeCounter(r, "kestrov_line_errors_total",
                                        "Lost lines and readings that were not numbers.", meterId);
    metrics_->up->Set(1);
    try {
        metrics_->exposer = std::make_unique<prometheus::Exposer>(address, 1);
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot serve metrics on " + address + ": " + e.what() +
                                 ". Choose another --metrics address or port");
    }
    metrics_->exposer->RegisterCollectable(metrics_->registry);
}

MetricsEndpoint::~MetricsEndpoint() = default;

void MetricsEndpoint::TakeReading(const TimedReading& reading)
{
    metrics_->readings->Increment();
    const auto volts = ReadingValue(reading.voltage);
    const auto amperes = ReadingValue(reading.current);
    if (!volts || !amperes) {
        metrics_->lineErrors->Increment();
        return;
    }
    const double watts = *volts * *amperes;
    metrics_->volts->Set(*volts);
    metrics_->amperes->Set(*amperes);
    metrics_->watts->Set(watts);
    metrics_->ohms->Set(*amperes != 0 ? *volts / *amperes : std::nan(""));
    integrator_.Add(reading.received, *amperes, watts, reading.afterGap);
    // Counters only go up: a negative current's share is left out of them.
    const double ampereHours = integrator_.AmpereHours(), wattHours = integrator_.WattHours();
    if (ampereHours > countedAmpereHours_) {
        metrics_->coulombs->Increment((ampereHours - countedAmpereHours_) * 3600.0);
        countedAmpereHours_ = ampereHours;
    }
    if (wattHours > countedWattHours_) {
        metrics_->joules->Increment((wattHours - countedWattHours_) * 3600.0);
        countedWattHours_ = wattHours;
    }
}

void MetricsEndpoint::LineChanged(LineChange change, std::chrono::steady_clock::time_point,
                                  std::chrono::system_clock::time_point)
{
    metrics_->up->Set(change == LineChange::Back ? 1 : 0);
    if (change == LineChange::Lost) metrics_->lineErrors->Increment();
}

void MetricsEndpoint::AddLineErrors(std::uint64_t count) { metrics_->lineErrors->Increment(static_cast<double>(count)); }

int MetricsEndpoint::Port() const
{
    const auto ports = metrics_->exposer->GetListeningPorts();
    return ports.empty() ? 0 : ports.front();
}
