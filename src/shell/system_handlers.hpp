// The desktop's own handlers: addresses that leave the application open in the system's browser (or mail
// and phone programs), and the program registered as the handler of its deep-link schemes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlo::shell {

struct Manifest;

// Opens an http, https, mailto or tel address with xdg-open, without waiting; other schemes are ignored.
void open_externally(const std::string& url);

// Registers the executable as the handler of the deep-link schemes: a .desktop file in the user's
// applications folder and the default handler entry for each x-scheme-handler type. An installed program
// (its prefix holds share/applications/<identifier>.desktop) leaves that to the installed entry, which
// declares the schemes itself: a user entry of the same name would hide it from the menus.
void register_scheme_handler(const Manifest& manifest);
void register_scheme_handler(const Manifest& manifest, const std::filesystem::path& executable);

// How the program at `executable` was installed, as `app|bundle_type` reports it: "deb" when it runs
// from the Debian package, which carries the marker share/tavlo-app/bundle-type beside its bin/ folder;
// nothing for a program installed any other way (a build folder, `cmake --install`, the updater's
// folder).
std::optional<std::string> bundle_type(const std::filesystem::path& executable);
// ... of this program.
std::optional<std::string> bundle_type();

}  // namespace tavlo::shell
