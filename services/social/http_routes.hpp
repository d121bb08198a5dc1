#pragma once
// The stand-in's HTTP face: every path goes to the core as it came, with the
// access token from "Authorization: Bearer" or the access_token parameter.
#include "services/host/http_listener.hpp"
#include "services/social/social_core.hpp"

namespace ludo::social {
void mountSocialRoutes(host::HttpListener& server, SocialCore& core);
}
