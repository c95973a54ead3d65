// The public header and the C host as a C++ test sees them: inside namespace
// pub, so that their records never meet the library's own of the same name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pub {
#include "CHost.h"
}
