#pragma once
// The backend's HTTP face: POST /api/<Call> with a JSON body, the session
// ticket in the X-SessionTicket header; the answer is the core's JSON.
#include "services/backend/backend_core.hpp"
#include "services/host/http_listener.hpp"

namespace ludo::backend {

inline constexpr const char* kSessionHeader = "X-SessionTicket";
inline constexpr const char* kApiPrefix = "/api/";

// Also makes the server's own refusals (too large, too many, busy) answer in
// the backend's error shape, so the game reads them like any other error.
void mountBackendRoutes(host::HttpListener& server, BackendCore& core);

// The backend's error answer for a refusal of the HTTP layer.
host::HttpResponse backendHttpError(int status, const std::string& message);

}  // namespace ludo::backend
