// Where the running program's executable file is: how the tool finds the module beside itself
// and how it starts its own workers.
#pragma once

#include <string>

namespace sysio {

// The running program's executable file; empty when the system does not say.
std::string programPath();

} // namespace sysio
