// The program's own process as it was started: its arguments and its file, for handing a
// second launch over to the running one and for starting the program again.
#pragma once

#include <string>
#include <vector>

namespace glyfo_desktop::detail {

std::vector<std::string> own_arguments();

// The path of the file the program was started from. Read at start: once an update has
// replaced the file, /proc/self/exe names the old, deleted one, and starting that again
// would bring back the old version.
std::string own_executable();

// argv as exec and g_application_run take it: pointers into args, then a null pointer.
std::vector<char*> argv_of(std::vector<std::string>& args);

}  // namespace glyfo_desktop::detail
