// Semantic Versioning 2.0.0 text to its parts.
#pragma once

#include "windowshell/context.h"
#include "windowshell/error.h"

#include <string_view>

namespace tarnwick {

// "MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.META]": numbers without leading zeros that fit in
// 64 bits; dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric pre-release
// identifiers without leading zeros. Anything else, surrounding blanks included, fails.
ws::Result<ws::SemVer> parse_semver(std::string_view text);

} // namespace tarnwick
