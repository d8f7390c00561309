/*
 * Shows the welcome and records it in a marker file, unless that marker already exists.
 */
#include "desktop/first_run.h"

#include "platform/env.h"

namespace pelquin::desktop {

void WelcomeOnFirstRun(const std::string& data_folder, const std::function<void()>& show_welcome,
                       platform::Env* env) {
  // On a first start the folder may not exist yet, and the marker needs it.
  env->CreateFolders(data_folder);
  std::string marker = env->JoinPath(data_folder, "inited");
  platform::Status error;
  if (env->PathExists(marker, &error)) return;
  show_welcome();
  env->WriteFileAtomically(marker, "hello");
}

}  // namespace pelquin::desktop
