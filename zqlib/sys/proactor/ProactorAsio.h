// Boost.Asio side of the proactor: the socket type of the controllers. Include only from the .cpp files of
// stream types and from the controller headers, never from widely included headers.
#pragma once

#include <boost/asio.hpp>

#include "zqlib/sys/proactor/TcpProactor.h"

namespace zqsys {
namespace proactor {

class zqSocket : public boost::asio::ip::tcp::socket {
public:
    using boost::asio::ip::tcp::socket::socket;
};

}  // namespace proactor
}  // namespace zqsys
