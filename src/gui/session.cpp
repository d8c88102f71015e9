/*
 * Builds the session, copying the endpoints and deriving the vendor base address from them.
 */
#include "gui/session.hpp"

namespace tessaly {

Session::Session(const Endpoints& endpoints, std::string runDir) : runDirectory(std::move(runDir)) {
  state.endpoints = endpoints;
  state.vendorBase = endpoints.vendorService + "/kvrt_api/";
}

}  // namespace tessaly
