#pragma once
// Setup cannot overwrite a program file that is still running (a browser's
// relay runs the host and the agent runtime of the old version), so it
// renames the old file aside as "<name>.replaced-<n>" and writes the new one
// in its place. The host removes what was set aside when it starts; a file
// that is still running stays until a later start.
#include <filesystem>

namespace duvovu {

void remove_replaced_files(const std::filesystem::path& program_folder);

// The same for the folder of the running executable.
void remove_replaced_files_beside_program();

}  // namespace duvovu
