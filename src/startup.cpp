/*
 * Registers both hooks before the context and the application are built, then runs the event loop;
 * a failed build ends the start with its error text.
 */
#include "startup.hpp"

#include "app_config.hpp"
#include "callbacks.hpp"

namespace corvel {

shell::RunOutcome start(shell::Builder builder) {
  builder.on_page_load(page_load_hook).setup(setup_hook);

  auto context = builder.build_context(make_context);
  if (!context) return shell::RunOutcome::failed(context.error_text());

  auto app = std::move(builder).build(std::move(*context));
  if (!app) return shell::RunOutcome::failed("error while running Corvel: " + app.error_text());

  return (*app)->run([](shell::App&, shell::RunEvent) {});
}

}  // namespace corvel
