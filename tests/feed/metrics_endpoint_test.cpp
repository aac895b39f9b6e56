// The Prometheus endpoint: its text passes promtool's checks, and a real Prometheus server
// started by the test scrapes it and answers a query for the voltage.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "feed/metrics_endpoint.h"
#include "tests/support/broker.h"
#include "tests/support/run_folder.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Metrics, PromtoolAcceptsTheTextAndPrometheusScrapesIt)
{
    RunFolder folder(false);
    const int port = FreeLocalPort();
    MetricsEndpoint metrics("127.0.0.1:" + std::to_string(port), "bench1-COM1");
    const auto zero = std::chrono::steady_clock::now();
    metrics.TakeReading({"12,34", "1,000", zero, std::chrono::system_clock::now(), false});
    metrics.TakeReading({"12,34", "1,000", zero + 1s, std::chrono::system_clock::now(), false});
    metrics.TakeReading({"12,34", "x", zero + 2s, std::chrono::system_clock::now(), false});

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
    const std::string text = Output("curl -sf " + url);
    EXPECT_TRUE(Contains(text, "kestrov_voltage_volts{meter=\"bench1-COM1\"} 12.34")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_charge_coulombs_total{meter=\"bench1-COM1\"} 1")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_energy_joules_total{meter=\"bench1-COM1\"} 12.34")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_readings_total{meter=\"bench1-COM1\"} 3")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_line_errors_total{meter=\"bench1-COM1\"} 1")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_meter_up{meter=\"bench1-COM1\"} 1")) << text;
    EXPECT_EQ(Output("curl -sf " + url + " | promtool check metrics 2>&1; echo status $?"), "status 0\n");

    // A port already taken is refused with a message, not taken over.
    EXPECT_THROW(MetricsEndpoint("127.0.0.1:" + std::to_string(port), "again"), std::runtime_error);

    const int prometheusPort = FreeLocalPort();
    std::ofstream(folder.Path() + "/prometheus.yml")
        << "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: kestrov\n    static_configs:\n"
        << "      - targets: ['127.0.0.1:" << port << "']\n";
    ToolLaunch launch;
    launch.arguments = {"--config.file=" + folder.Path() + "/prometheus.yml",
                        "--storage.tsdb.path=" + folder.Path() + "/data",
                        "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)};
    launch.stderrFile = folder.Path() + "/prometheus.log";
    ToolProcess prometheus("/usr/bin/prometheus", launch);
    const std::string query = "curl -sf 'http://127.0.0.1:" + std::to_string(prometheusPort) +
                              "/api/v1/query?query=kestrov_voltage_volts'";
    std::string answer;
    EXPECT_TRUE(WaitUntil([&] {
        answer = Output(query);
        return Contains(answer, "\"bench1-COM1\"") && Contains(answer, "\"12.34\"");
    }, 30s)) << answer << ReadWholeFile(folder.Path() + "/prometheus.log");
    prometheus.Signal(SIGTERM);
    EXPECT_EQ(prometheus.Wait(), 0);
}

}  // namespace
