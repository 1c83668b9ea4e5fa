// The application id the desktop knows the program by (its desktop entry,
// its windows, the portal's registry); empty until the program sets it.
#pragma once

#include <string>

namespace platform {

void SetAppId(const std::string& id);
const std::string& AppId();

}  // namespace platform
