#pragma once
#include <string>

namespace tessaly {

// One application key with its secret, as the key list document gives them.
struct AppKeyPair {
  std::string appkey;
  std::string appsecret;
};

}  // namespace tessaly
