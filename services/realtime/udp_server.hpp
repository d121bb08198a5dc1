#pragma once
// The realtime room service over UDP (ENet).
#include "services/common/udp_service.hpp"
#include "services/realtime/core.hpp"

namespace ludo::realtime {

using UdpServerOptions = common::UdpServiceOptions<Core>;
using UdpServer = common::UdpService<Core>;

}  // namespace ludo::realtime

extern template class ludo::common::UdpService<ludo::realtime::Core>;
