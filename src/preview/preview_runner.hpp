// The local development server of a web project: installs its dependencies when needed, starts its
// `dev` script (or the Shopify CLI), streams its output and finds its local address.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "command/command.hpp"

namespace tavlo::preview {

// The store-domain suffix that a Shopify `store` must end with.
inline constexpr std::string_view kStoreSuffix = ".myshopify.com";

// "pnpm", "yarn", "bun" or "npm", from the lock files of `folder`.
std::string package_manager(const std::filesystem::path& folder);
// The local address in one output line, or none.
std::optional<std::string> find_local_url(std::string_view line);

std::expected<void, std::string> preview_start(cmd::Call&, std::string path, std::string kind,
                                               std::optional<std::string> store, shell::Channel events);
std::expected<void, std::string> preview_stop(cmd::Call&, std::string path);

// Stops every running preview (at exit). Never fails.
void stop_all_previews();
// The number of previews started and not yet ended (their exit message not yet sent); for tests and
// diagnostics.
std::size_t preview_runs();

}  // namespace tavlo::preview
