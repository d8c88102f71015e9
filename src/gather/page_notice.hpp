#pragma once
// The message a marketplace page shows when it has nothing to offer ("宝贝不存在",
// "没有找到相应的宝贝", "404 Not Found"), so that an address that gave no item can be
// explained in the marketplace's own words.
#include <string>
#include <string_view>

namespace tessaly {

// The first line of text of the page's error or empty-result box, else its title, with
// tags, entities of markup and surrounding blanks removed; at most about 200 bytes, cut
// at a character boundary. GBK in, GBK out; empty when the page has neither.
std::string pageNotice(std::string_view page);

}  // namespace tessaly
