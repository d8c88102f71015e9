#pragma once
// Real, minimal picture files in every format the client recognises, drawn from the
// picture's address so that two addresses give two different (but stable) files.
#include <string>
#include <string_view>
#include <unordered_map>

#include "catalogue.hpp"

namespace tessaly::sim {

std::string pictureBytes(PictureFormat format, std::string_view path);
std::string pictureContentType(PictureFormat format);

// Delays that make the picture host answer each item's pictures in reverse order: a
// picture waits `stepMs` for every picture of its item that a client asks for after it
// (description pictures, those in picture tags before the background ones, then the main
// and the property pictures). Keyed by the request path as the server decodes it.
std::unordered_map<std::string, int> reverseOrderDelays(const Catalogue& catalogue, int stepMs);

}  // namespace tessaly::sim
