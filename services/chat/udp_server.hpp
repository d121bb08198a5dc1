#pragma once
// The chat service over UDP (ENet).
#include "services/chat/core.hpp"
#include "services/common/udp_service.hpp"

namespace ludo::chat {

using UdpServerOptions = common::UdpServiceOptions<Core>;
using UdpServer = common::UdpService<Core>;

}  // namespace ludo::chat

extern template class ludo::common::UdpService<ludo::chat::Core>;
