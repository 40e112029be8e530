#pragma once

#include <string_view>
#include <vector>

#include "platform/apps.hpp"

namespace tarvik::platform {

// PowerShell's package list as `Get-Package | Select-Object -Property Name,Source | ConvertTo-Csv
// -NoTypeInformation` prints it: a header line, then one line per package. Fields are split at commas
// outside double quotes, every quote toggling the quoted state and belonging to no field. A package
// needs a name and a source; the source stands where a path would (there is nothing to start).
std::vector<InstalledProgram> parse_package_list(std::string_view csv);

}  // namespace tarvik::platform
