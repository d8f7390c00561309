/*
 * Builds the record at the first call; concurrent first calls still build one.
 */
#include "service/settings.h"

namespace pelquin::service {

Settings& settings() {
  static Settings record;
  return record;
}

}  // namespace pelquin::service
