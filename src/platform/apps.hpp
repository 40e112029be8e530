#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace tarvik::platform {

// One program as a desktop source reports it; the inventory adds the source's name.
struct InstalledProgram {
    std::string name;
    std::string path;  // what launch_app is handed to start it
    std::string version;
};

// Folders whose programs are found by walking two levels down ("folder").
std::vector<std::filesystem::path> program_folders(const EnvLookup& env);

// Whether a file is one the launcher can start directly: a regular file with an execute bit, or an
// AppImage (downloaded ones often lack the bit until the user sets it).
bool is_program_file(const std::filesystem::path& path);

// The entries of the desktop's application menu that the user can see ("lnk"). The name is the
// entry's own, in the user's language; the path is the entry file.
std::vector<InstalledProgram> menu_entries(const EnvLookup& env);

// User-facing applications of the system's application installer ("registry": Flatpak here), with
// versions. Nothing when the installer is absent or fails.
std::vector<InstalledProgram> registered_programs(const EnvLookup& env);

// User-facing applications of the other package manager ("package": Snap here). Runtimes, bases and
// the manager itself are left out.
std::vector<InstalledProgram> packaged_programs(const EnvLookup& env);

}  // namespace tarvik::platform
