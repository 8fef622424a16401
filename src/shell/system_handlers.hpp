// The desktop's own handlers: addresses that leave the application open in the system's browser (or mail
// and phone programs), and the program registered as the handler of its deep-link schemes.
#pragma once

#include <string>

namespace tavlo::shell {

struct Manifest;

// Opens an http, https, mailto or tel address with xdg-open, without waiting; other schemes are ignored.
void open_externally(const std::string& url);

// Registers the executable as the handler of the deep-link schemes: a .desktop file in the user's
// applications folder and the default handler entry for each x-scheme-handler type.
void register_scheme_handler(const Manifest& manifest);

}  // namespace tavlo::shell
