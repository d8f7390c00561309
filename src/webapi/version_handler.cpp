/*
 * Puts the version constant in the message of a success envelope and hands it, with the parsed
 * call parameters, to returnWebCall.
 */
#include "webapi/version_handler.h"

#include "service/settings.h"
#include "webapi/answer_forms.h"
#include "webapi/envelope.h"

namespace pelquin::webapi {

void GetQorVersion(RequestContext& c) {
  CallParams params = parseParam(c);
  RetMsg answer;
  answer.Code = "0";
  answer.RetCode = "0";
  answer.RetMssage = service::qorVersion;
  returnWebCall(params, answer, c);
}

}  // namespace pelquin::webapi
