#pragma once
// The backend's HTTP face: POST /api/<Call> with a JSON body, the session
// ticket in the X-SessionTicket header; the answer is the core's JSON.
#include <httplib.h>

#include "services/backend/backend_core.hpp"

namespace ludo::backend {

inline constexpr const char* kSessionHeader = "X-SessionTicket";
inline constexpr const char* kApiPrefix = "/api/";

void mountBackendRoutes(httplib::Server& server, BackendCore& core);

}  // namespace ludo::backend
