#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace pelquin::service {

// How many of `processes` are the service: names holding the service's
// executable name (case-sensitive); the caller counts itself.
int CountServiceInstances(const std::vector<platform::ProcessInfo>& processes);

// true when another instance already runs. Lists every process on standard
// output as it goes. When the list cannot be had, no check is made (false).
bool AnotherInstanceRuns();

}  // namespace pelquin::service
