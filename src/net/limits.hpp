#pragma once
// How much of a response body is ever held. A server that sends more has the transfer
// broken off, so memory stays bounded by these limits times the transfers in flight.
#include <cstddef>

namespace tessaly {

inline constexpr std::size_t kMaxPictureBytes = std::size_t{20} << 20;
// A shop or item page, an API answer, the key list.
inline constexpr std::size_t kMaxPageBytes = std::size_t{50} << 20;

}  // namespace tessaly
