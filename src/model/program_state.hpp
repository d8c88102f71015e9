#pragma once
// The program-wide values every part of the program shares.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "model/endpoints.hpp"
#include "model/save_target.hpp"
#include "openapi/app_key_pair.hpp"

namespace tessaly {

// Which kind of address the gathering page asks for.
enum class AddressMode { None, Single, List, Shop };

struct ProgramState {
  Endpoints endpoints = Endpoints::fromEnvironment();
  std::string vendorBase;                // vendorService + "/kvrt_api/"
  std::vector<AppKeyPair> appKeys;       // read-only once loaded
  std::atomic<int32_t> nextKeyIndex{0};  // 1-based pair a worker tries first
  std::atomic<AddressMode> addressMode{AddressMode::None};
  // Where the next run writes its package, pictures, journal and report.
  SaveTarget saveTarget;
};

}  // namespace tessaly
