/*
 * Registers the optimiser's function as a task-pool command named optimize_image and hands it over
 * as the images module.
 */
#include "images/commands.hpp"

#include "images/optimize.hpp"

namespace tavlo::images {

std::vector<cmd::CommandEntry> images_commands() {
  auto e = cmd::command("optimize_image", cmd::Runs::TaskPool, {}, &optimize_image, "images");
  e.headers = {"x-max-side", "x-quality"};
  return {e};
}

cmd::Module images_module() { return {"images", images_commands(), {}}; }

}  // namespace tavlo::images
