// An Asio or Beast error as the project's Status. Inside the net module only.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>

#include "platform/env.h"

namespace pelquin::net {

inline platform::Status StatusFromError(const boost::system::error_code& ec,
                                        const std::string& context) {
  return platform::Status::Error(ec.value() == 0 ? -1 : ec.value(), context + ": " + ec.message());
}

}  // namespace pelquin::net
