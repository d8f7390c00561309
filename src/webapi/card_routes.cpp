#include "webapi/card_routes.h"

#include "webapi/get_image_handler.h"
#include "webapi/read_msg_handler.h"
#include "webapi/reader_admin_handlers.h"

namespace pelquin::webapi {

void AddCardRoutes(Router& router) {
  // Everything that takes the reader lock runs off the I/O threads: a read
  // may poll the reader for an hour, and SetPort waits for it.
  router.Add("GET", "/api/ReadMsg", QorReadMsg, Execution::kReaderTry);
  router.Add("GET", "/api/GetImage", getImage, Execution::kInline);
  router.Add("GET", "/api/SetPort", QorSetPort, Execution::kReaderWait, kSmallBodyLimit,
             WhenCallerLeaves::kRunAnyway);
  router.Add("GET", "/api/GetSAMID", QorGetSAMID, Execution::kReaderTry);
  router.Add("GET", "/api/GetIDSerialNo", QorGetSecCardID, Execution::kReaderTry);
  router.Add("GET", "/api/GetSAMStatus", QorGetSAMStatus, Execution::kReaderTry);
}

}  // namespace pelquin::webapi
