#include "feed/metrics_endpoint.h"

#include <CivetServer.h>
#include <cerrno>
#include <civetweb.h>
#include <cmath>
#include <cstdlib>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <stdexcept>
#include <vector>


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

// The web server's threads. A connection holds a thread from its accept until its answer or the
// request timeout, so a client that connects and never asks holds one for the timeout: the number
// of threads over the timeout is how fast such clients are cleared (16 / 50 ms: 200 of them in
// 0.6 s), and a scrape behind them still gets its answer well within a second. A scraper's request
// arrives with its connection, so 50 ms is ample even across a network; no keep-alive, so a
// scraper that keeps its connection open holds no thread between scrapes.
std::vector<std::string> ServerOptions(const std::string& address)
{
    return {"listening_ports", address, "num_threads", "16", "request_timeout_ms", "50", "enable_keep_alive", "no"};
}

// What the web server says while it starts, gathered on the starting thread only: its words when
// it cannot listen. Later messages (a client that timed out...) are dropped, as before.
thread_local std::string* startMessages = nullptr;

int KeepStartMessage(const mg_connection*, const char* message)
{
    if (startMessages && message) *startMessages += message;
    return 1;  // handled: nothing on the standard error
}

// The system's error number in the web server's "cannot bind to ADDRESS: 98 (Address already in use)".
int BindError(const std::string& messages)
{
    const auto bind = messages.find("cannot bind to ");
    if (bind == std::string::npos) return 0;
    const auto open = messages.find(" (", bind);
    const auto colon = messages.rfind(": ", open);
    if (open == std::string::npos || colon == std::string::npos || colon < bind) return 0;
    return std::atoi(messages.c_str() + colon + 2);
}

// Why `address` could not be listened on, and what to do.
std::string ListenFailure(const std::string& address, const std::string& messages, const char* thrown)
{
    const std::string host = address.substr(0, address.rfind(':'));
    switch (BindError(messages)) {
    case EADDRINUSE:
        return "the port is in use by another program. Choose another port with --metrics";
    case EADDRNOTAVAIL:
        return host + " is not an address of this machine. Choose one of its addresses with --metrics "
                      "(127.0.0.1 for this machine only, 0.0.0.0 for every network)";
    case EACCES:
        return "ports below 1024 need administrator rights. Choose a port of 1024 or above with --metrics";
    default:
        break;
    }
    const std::string cause = messages.empty() ? thrown : messages.substr(0, messages.find("Failed to setup"));
    return cause + ". Choose another --metrics address or port";
}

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
    // IPv6 addresses come bracketed ("[::1]:9464"); the system's web server library may be built
    // without IPv6 (mg_check_feature's 8), and then it cannot even read them.
    if (!address.empty() && address.front() == '[' && mg_check_feature(8) == 0) {
        const std::string port = address.substr(address.rfind(':') + 1);
        throw std::runtime_error("cannot serve metrics on " + address +
                                 ": the web server library on this system (civetweb) was built without IPv6. "
                                 "Give an IPv4 address with --metrics, such as 127.0.0.1:" + port +
                                 " (this machine only) or 0.0.0.0:" + port + " (every network)");
    }
    CivetCallbacks callbacks;
    callbacks.log_message = KeepStartMessage;
    std::string messages;
    startMessages = &messages;
    try {
        metrics_->exposer = std::make_unique<prometheus::Exposer>(ServerOptions(address), &callbacks);
    } catch (const std::exception& e) {
        startMessages = nullptr;
        throw std::runtime_error("cannot serve metrics on " + address + ": " + ListenFailure(address, messages, e.what()));
    }
    startMessages = nullptr;
    metrics_->exposer->RegisterCollectable(metrics_->registry);
}

MetricsEndpoint::~MetricsEndpoint() = default;

void MetricsEndpoint::TakeReading(const TimedReading& reading)
{
    metrics_->readings->Increment();
    if (!reading.HasNumbers()) {
        metrics_->lineErrors->Increment();
        return;
    }
    metrics_->volts->Set(*reading.volts);
    metrics_->amperes->Set(*reading.amperes);
    metrics_->watts->Set(*reading.watts);
    metrics_->ohms->Set(reading.ohms.value_or(std::nan("")));
    total_.Add(reading);
    // Counters only go up: a negative current's share is left out of them.
    const double ampereHours = total_.AmpereHours(), wattHours = total_.WattHours();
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
