/*
 * Carries out one control request to the simulator: it reads counters and the request log, or
 * changes faults, latency and failing gateway keys on the SimServer, and answers in plain text.
 * Control paths other than /counters and /requests reply "ok", unknown paths get a 404, and an
 * unknown fault kind gets a 400.
 */
#include "sim_control.hpp"

#include <cstdlib>

namespace tessaly::sim {

void serveControl(SimServer& server, const httplib::Request& req, httplib::Response& res) {
  // With no target parameter, a setting applies to "*", the fallback for every host label.
  const std::string target = req.has_param("target") ? req.get_param_value("target") : "*";
  std::string out = "ok\n";
  if (req.path == "/counters") {
    out.clear();
    for (const char* route : kRoutes)
      out += std::string(route) + " " + std::to_string(server.requestCount(route)) + "\n";
    out += "total " + std::to_string(server.totalRequests()) + "\n";
  } else if (req.path == "/requests") {
    out.clear();
    for (const std::string& request : server.requestLog()) out += request + "\n";
  } else if (req.path == "/clear") {
    server.clearFaults();
  } else if (req.path == "/reset-counters") {
    server.resetCounters();
  } else if (req.path == "/fault") {
    Fault fault;
    if (parseFault(req.get_param_value("kind"), fault)) {
      const std::string times = req.get_param_value("times");
      // An empty times value becomes -1, which never counts down to zero in handle, so the fault
      // stays until changed. A non-numeric value becomes 0, which removes the target's fault.
      server.setFault(target, fault, times.empty() ? -1 : std::atoi(times.c_str()));
    } else {
      res.status = 400;
      out = "unknown fault kind\n";
    }
  } else if (req.path == "/latency") {
    // A missing or non-numeric ms value becomes 0, and setLatency clamps negative values to 0.
    server.setLatency(target, std::atoi(req.get_param_value("ms").c_str()));
  } else if (req.path == "/failing-keys") {
    std::set<std::string> keys;
    const std::string list = req.get_param_value("keys");
    // Splits on commas and skips empty pieces, so "a,,b," gives {a, b} and an empty list gives no
    // failing keys.
    for (std::size_t start = 0; start < list.size();) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      if (comma > start) keys.insert(list.substr(start, comma - start));
      start = comma + 1;
    }
    server.setFailingKeys(keys);
  } else {
    res.status = 404;
    out = "unknown control\n";
  }
  res.set_content(out, "text/plain;charset=UTF-8");
}

}  // namespace tessaly::sim
