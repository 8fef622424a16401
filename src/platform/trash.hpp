// Moving files and folders to the desktop's wastebasket, from which the user can restore them.
// Linux backend: trash_gio.cpp (the freedesktop Trash through GIO).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavlo::platform {

// Moves `path` (a file or a whole folder) to the wastebasket. The error is the system's cause.
std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace tavlo::platform
