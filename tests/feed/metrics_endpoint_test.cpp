// The Prometheus endpoint: its text passes promtool's checks, and a real Prometheus server
// started by the test scrapes it and answers a query for the voltage; idle clients do not hold
// off a scrape; an address it cannot serve on is refused with the cause and what to do.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "feed/metrics_endpoint.h"
#include "tests/support/broker.h"
#include "tests/support/run_folder.h"
#include "tests/support/tool_process.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

// Starts the endpoint on a free local port, gives it readings where a test needs them, and reads
// the result back over HTTP, through shell commands run by Output or the raw socket of Scrape. The
// endpoint serves from the end of its constructor until it goes out of scope, so it must outlive
// the requests. An address it cannot serve makes the constructor throw std::runtime_error, whose
// text the tests compare whole. curl, promtool and Prometheus must be installed.
std::string Output(const std::string& command)
{
    std::string text;
    // If the shell cannot be started the text stays empty and the caller's check fails. Only
    // standard output is caught, and the exit status is dropped, so a command that needs either
    // must redirect or echo it.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A TCP connection to 127.0.0.1:port, or -1.
int ConnectLocal(int port)
{
    // Close-on-exec keeps the programs the tests start from inheriting the socket; a copy held
    // there would keep the connection open after it is closed here.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    // The caller gets only -1 and could not close the socket itself.
    if (fd >= 0) ::close(fd);
    return -1;
}

// GET /metrics on its own connection: the whole answer once the server closes it, or what came
// until the deadline.
std::string Scrape(int port, std::chrono::steady_clock::time_point deadline)
{
    const int fd = ConnectLocal(port);
    if (fd < 0) return "(no connection)";
    // Connection: close makes the server hang up after its answer, which is how the loop below
    // knows the end. A connection kept alive would hold it until the deadline.
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string answer;
    // MSG_NOSIGNAL turns a connection the server has already closed into an error here instead of
    // a SIGPIPE that would end the test program.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        for (;;) {
            // Worked out anew in each round, so that an answer trickling in cannot push the
            // deadline back.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            // The time left is tested before poll sees it, because a negative timeout makes poll
            // wait without limit.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero is the server's close and a negative value an error; either way what has come
            // so far is returned.
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

TEST(Metrics, PromtoolAcceptsTheTextAndPrometheusScrapesIt)
{
    RunFolder folder(false);
    const int port = FreeLocalPort();
    MetricsEndpoint metrics("127.0.0.1:" + std::to_string(port), "bench1-COM1");
    const auto zero = std::chrono::steady_clock::now();
    ChargeSteps steps;
    // Two readings of 12.34 V and 1 A one second apart make 1 coulomb and 12.34 joules. The third
    // has a current that is not a number: it counts as a reading and as a line error, and adds
    // nothing to the totals.
    for (TimedReading reading : {TimedReading{"12,34", "1,000", zero, std::chrono::system_clock::now(), false},
                                 TimedReading{"12,34", "1,000", zero + 1s, std::chrono::system_clock::now(), false},
                                 TimedReading{"12,34", "x", zero + 2s, std::chrono::system_clock::now(), false}}) {
        // Measure comes before TakeReading, so that the endpoint gets the reading after the charge
        // and energy steps have been worked out.
        steps.Measure(reading);
        metrics.TakeReading(reading);
    }

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
    const std::string text = Output("curl -sf " + url);
    EXPECT_TRUE(Contains(text, "kestrov_voltage_volts{meter=\"bench1-COM1\"} 12.34")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_charge_coulombs_total{meter=\"bench1-COM1\"} 1")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_energy_joules_total{meter=\"bench1-COM1\"} 12.34")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_readings_total{meter=\"bench1-COM1\"} 3")) << text;
    EXPECT_TRUE(Contains(text, "kestrov_line_errors_total{meter=\"bench1-COM1\"} 1")) << text;
    // One unreadable line does not make the meter count as down.
    EXPECT_TRUE(Contains(text, "kestrov_meter_up{meter=\"bench1-COM1\"} 1")) << text;
    // promtool's complaints are merged into the output, so the exact match demands silence as well
    // as status 0. The status echoed is promtool's, the last command of the pipe.
    EXPECT_EQ(Output("curl -sf " + url + " | promtool check metrics 2>&1; echo status $?"), "status 0\n");

    // A port already taken is refused with a message, not taken over.
    EXPECT_THROW(MetricsEndpoint("127.0.0.1:" + std::to_string(port), "again"), std::runtime_error);

    const int prometheusPort = FreeLocalPort();
    // The stream closes at the end of the statement, so the file is complete before Prometheus
    // reads it. The interval is set to 1 s because the default of a minute is longer than the wait
    // below.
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
    // The first queries come while Prometheus is still starting: curl fails, Output returns
    // nothing and the wait tries again. The value is looked for in quotes because the query API
    // sends sample values as JSON strings.
    EXPECT_TRUE(WaitUntil([&] {
        answer = Output(query);
        return Contains(answer, "\"bench1-COM1\"") && Contains(answer, "\"12.34\"");
    }, 30s)) << answer << ReadWholeFile(folder.Path() + "/prometheus.log");
    // Prometheus shuts down in order on SIGTERM and exits with 0, so another status means that it
    // failed.
    prometheus.Signal(SIGTERM);
    EXPECT_EQ(prometheus.Wait(), 0);
}

TEST(Metrics, IdleClientsDoNotHoldOffAScrape)
{
    const int port = FreeLocalPort();
    MetricsEndpoint metrics("127.0.0.1:" + std::to_string(port), "bench1-COM1");
    // Clients that connect and never ask (a port scanner, a stuck scraper, a hostile host).
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        // A connect succeeds once the kernel has completed the handshake, even if the server has
        // not yet accepted the connection.
        const int fd = ConnectLocal(port);
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    // Served within a second on a quiet machine; the deadline leaves room for a loaded one.
    const auto start = std::chrono::steady_clock::now();
    // The scrape comes as connection 201, while the 200 before it are all still open.
    const std::string answer = Scrape(port, start + 5s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // No reading was given to this endpoint, yet the meter already counts as up.
    EXPECT_TRUE(Contains(answer, "kestrov_meter_up{meter=\"bench1-COM1\"} 1")) << took.count() << " ms: " << answer;
    // Closed only now: closing them before the scrape would free whatever they hold in the server
    // and prove nothing.
    for (const int fd : idle) ::close(fd);
}

TEST(Metrics, AnAddressItCannotServeOnIsRefusedWithTheCauseAndWhatToDo)
{
    const int port = FreeLocalPort();
    const std::string taken = "127.0.0.1:" + std::to_string(port);
    // Holds the port for the whole test, so that the first case finds it taken.
    MetricsEndpoint first(taken, "first");
    // Returns the text of the refusal, or "(served)", which matches no expected message, so an
    // address served by mistake fails the comparison.
    const auto refusal = [](const std::string& address) {
        try {
            MetricsEndpoint endpoint(address, "second");
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("(served)");
    };
    const struct {
        std::string address;
        std::string message;
    } cases[] = {
        {taken, "cannot serve metrics on " + taken +
                    ": the port is in use by another program. Choose another port with --metrics"},
        // TEST-NET-1: never an address of this machine.
        {"192.0.2.1:" + std::to_string(port),
         "cannot serve metrics on 192.0.2.1:" + std::to_string(port) +
             ": 192.0.2.1 is not an address of this machine. Choose one of its addresses with --metrics "
             "(127.0.0.1 for this machine only, 0.0.0.0 for every network)"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.address), c.message);
}

TEST(Metrics, AnIPv6AddressIsServedOrRefusedAtOnceWithAnIPv4Instead)
{
    const int port = FreeLocalPort();
    const std::string address = "[::1]:" + std::to_string(port);
    // Either outcome passes, since it depends on how the system's library was built. The message
    // is compared whole, so a refusal for another reason, such as a port in use, still fails.
    try {
        // The curl command below needs -g, or curl would take the brackets of the IPv6 address for
        // a range of URLs.
        MetricsEndpoint metrics(address, "bench1-COM1");
        // A web server library built with IPv6 serves it.
        EXPECT_TRUE(Contains(Output("curl -gsf http://" + address + "/metrics"), "kestrov_meter_up")) << address;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot serve metrics on " + address +
                      ": the web server library on this system (civetweb) was built without IPv6. Give an IPv4 "
                      "address with --metrics, such as 127.0.0.1:" + std::to_string(port) +
                      " (this machine only) or 0.0.0.0:" + std::to_string(port) + " (every network)");
    }
}

}  // namespace
