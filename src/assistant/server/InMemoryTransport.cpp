/*
 * Passes each request straight to the handler with an empty stop token, so no hang-up stops it.
 */
#include "assistant/server/InMemoryTransport.h"

#include <utility>

namespace brevanto {

InMemoryTransport::InMemoryTransport(RequestHandler handler) : handler_(std::move(handler)) {}

QCoro::Task<HTTPResponse> InMemoryTransport::send(HTTPRequest request) const {
  return handler_(std::move(request), {});
}

}  // namespace brevanto
