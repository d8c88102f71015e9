// tessaly-sim: the simulated marketplace as a stand-alone server, for the demo, for
// trying the tool without a network and for the end-to-end benchmark.
#include <pthread.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "sim_server.hpp"

namespace {

using tessaly::sim::SimOptions;

// Empty pieces are skipped, so "a,,b," gives {"a", "b"} and "" gives nothing.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

// The steps run in a fixed order: parse the options, resolve failing keys, block the signals,
// apply the faults, listen, then print the addresses. After that the main thread waits in sigwait
// until SIGINT or SIGTERM. It then stops the server and prints the count of each route that was
// requested.
int main(int argc, char** argv) {
  CLI::App app{
      "Simulated marketplace: shop and item pages, the REST gateway, pictures and the "
      "vendor's key list on one loopback port, told apart by Host name "
      "(shopN.localhost, item.localhost, mall.localhost, gw.localhost, "
      "vendor.localhost, img.localhost; ctl.localhost switches faults while running)."};
  // These defaults are set before parsing. The --slow-picture-ms and --no-rule-trial-shop options
  // can still override them.
  SimOptions options;
  options.slowPictureMs = 250;             // the demo shows a slow picture now and then
  options.catalogue.ruleTrialShop = true;  // a shop to try the listing rules on
  int port = 0;
  bool printEnv = false;
  std::string failingKeys;
  std::vector<std::string> faults;
  app.add_option("--port", port, "Port on 127.0.0.1 (0: any free port)")->capture_default_str();
  app.add_option("--seed", options.catalogue.seed, "Seed of the catalogue")->capture_default_str();
  app.add_option("--shops", options.catalogue.shops, "Number of shops")->capture_default_str();
  app.add_flag("--rule-trial-shop,!--no-rule-trial-shop", options.catalogue.ruleTrialShop,
               "One more shop, after the others, whose items try out the listing rules");
  app.add_option("--items-per-shop", options.catalogue.itemsPerShop, "Items in every shop")
      ->capture_default_str();
  app.add_option("--categories", options.catalogue.categoriesPerShop, "Categories in every shop")
      ->capture_default_str();
  app.add_option("--keys", options.catalogue.keyPairs, "Key pairs in the key list")
      ->capture_default_str();
  app.add_option("--latency-ms", options.latencyMs, "Delay before every answer")
      ->capture_default_str();
  app.add_option("--slow-picture-ms", options.slowPictureMs, "Delay of the pictures under /slow/")
      ->capture_default_str();
  app.add_option("--failing-keys", failingKeys,
                 "Comma list of key pairs answered with an error: appkey values, or positions "
                 "in the key list (1, 2, ...)");
  app.add_option("--fault", faults,
                 "TARGET=KIND[:TIMES]; TARGET shop, shopN, item, mall, gw, vendor, img or *; "
                 "KIND hang, drop, empty, short, truncate or malformed");
  app.add_option("--oversized-shop", options.oversizedShop,
                 "Shop whose listing pages are over 512000 bytes");
  app.add_option("--short-price-shop", options.shortPriceShop,
                 "Shop whose listing pages show one price fewer than items");
  app.add_option("--duplicate-shop", options.duplicateShop,
                 "Shop whose page 2 shows page 1's first item again");
  app.add_flag("--utf8-item-pages", options.utf8ItemPages,
               "Serve item and mall pages in UTF-8, declaring charset=utf-8");
  app.add_flag("--print-env", printEnv,
               "Print the TESSALY_* exports that point the client at the server, then serve");
  // On a parse error or --help, CLI11_PARSE returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);

  // The catalogue decides the key values; positions are resolved against it.
  {
    // Built from the same catalogue options the server uses later. Position k here names the same
    // key pair the server lists as "key pair k".
    tessaly::sim::Catalogue probe(options.catalogue);
    for (const std::string& k : splitList(failingKeys)) {
      // Only an entry of one to three digits counts as a position. "2" is the second key pair,
      // while "1234" or "a1" is taken as an appkey value.
      const bool position = k.size() <= 3 && k.find_first_not_of("0123456789") == std::string::npos;
      const std::size_t at = position ? std::stoul(k) : 0;
      // Position 0, or one past the end of the key list, is refused with exit code 2 before
      // anything listens.
      if (position && (at < 1 || at > probe.keys().size())) {
        std::cerr << "tessaly-sim: no key pair " << k << "\n";
        return 2;
      }
      // A position becomes that pair's appKey value, so the server only ever sees appkey values.
      options.failingKeys.insert(position ? probe.keys()[at - 1].appKey : k);
    }
  }

  // Signals are taken by sigwait below; the server's threads inherit the mask.
  sigset_t signals;
  // SIGINT and SIGTERM are blocked before the server is built and started, so every thread it
  // makes inherits the mask. The signals then wait for the sigwait below instead of ending the
  // process.
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Faults are set after the server is built and before it starts listening, so the first request
  // already meets them.
  tessaly::sim::SimServer server(options);
  // For "shop2=drop:3", eq is 5 and colon is 10. That gives target "shop2", kind "drop" and times
  // 3. Without ":TIMES", times is -1. The colon search starts at '=', so only a colon after it
  // counts.
  for (const std::string& f : faults) {
    const std::size_t eq = f.find('=');
    const std::size_t colon = f.find(':', eq == std::string::npos ? 0 : eq);
    tessaly::sim::Fault fault;
    // Without '=' the kind is empty, and what happens next is up to parseFault.
    const std::string kind =
        eq == std::string::npos
            ? ""
            : f.substr(eq + 1, colon == std::string::npos ? std::string::npos : colon - eq - 1);
    if (!tessaly::sim::parseFault(kind, fault)) {
      std::cerr << "tessaly-sim: bad --fault " << f << "\n";
      return 2;
    }
    server.setFault(f.substr(0, eq), fault,
                    colon == std::string::npos ? -1 : std::atoi(f.c_str() + colon + 1));
  }
  // With --port 0 the system picks a free port, and server.port() reports it afterwards.
  if (!server.start(port)) {
    std::cerr << "tessaly-sim: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }

  // The exports go to stdout and the log goes to stderr, so a shell can read the exports on their
  // own.
  if (printEnv) {
    std::cout << server.environmentExports() << std::flush;
  }
  std::cerr << "tessaly-sim: listening on 127.0.0.1:" << server.port() << " (seed "
            << options.catalogue.seed << ")\n";
  // Addresses that really answer, one of each kind a user can gather, for trying the
  // command line and the window by hand.
  for (const auto& shop : server.catalogue().shops()) {
    // The shop's own host name, as built by the server's host table.
    const std::string host = server.hosts().shop(shop.number);
    std::cerr << "  http://" << host << "/  " << tessaly::sim::styleName(shop.style) << ", "
              << shop.items.size() << " items, " << server.catalogue().pageCount(shop)
              << " pages\n";
    // Only the first category is listed, with the number of items its listing holds.
    if (!shop.categories.empty()) {
      const auto& category = shop.categories.front();
      std::cerr << "    category: http://" << host << "/category-" << category.id << ".htm  ("
                << server.catalogue().listing(shop, &category).size() << " items)\n";
    }
    // shop.items holds indexes into the catalogue's item list. The first one is shown as an item
    // page address.
    if (!shop.items.empty())
      std::cerr << "    item:     http://" << server.hosts().item << "/item.htm?id="
                << server.catalogue().items()[static_cast<std::size_t>(shop.items.front())].id
                << "\n";
  }
  // Positions are printed from 1, matching the positions --failing-keys accepts.
  for (std::size_t k = 0; k < server.catalogue().keys().size(); ++k)
    std::cerr << "  key pair " << k + 1 << ": " << server.catalogue().keys()[k].appKey << "\n";

  int received = 0;
  // Blocks until SIGINT or SIGTERM. Until then the server's threads do all the work.
  sigwait(&signals, &received);
  server.stop();
  std::cerr << "tessaly-sim: stopped; requests:";
  for (const char* route : tessaly::sim::kRoutes)
    if (server.requestCount(route) > 0)
      std::cerr << " " << route << "=" << server.requestCount(route);
  std::cerr << "\n";
  return 0;
}
