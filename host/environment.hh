// The environment of this process: its "NAME=value" entries, in the order the system keeps them.
#pragma once

#include <string_view>
#include <vector>

namespace keldra::host {

std::vector<std::string_view> environment();

}  // namespace keldra::host
