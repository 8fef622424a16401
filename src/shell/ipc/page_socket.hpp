// A page's socket on the command channel: the calls a page makes beyond its few fetches, their replies
// and streamed parts, as messages (described at PageSocket in page_socket.cpp). The Origin is checked at
// the handshake, the token comes in the first message.
#pragma once

#include <memory>

#include <boost/beast/core/tcp_stream.hpp>

#include "shell/ipc/admission.hpp"
#include "shell/ipc/request_parts.hpp"

namespace tavlo::shell::ipc {

// Takes over a connection whose request asked to upgrade (its Origin already checked): answers the
// handshake and serves the page's messages.
void open_page_socket(boost::beast::tcp_stream stream, IpcServer::Impl& server, std::unique_ptr<Admission> admission,
                      HttpRequest upgrade);

}  // namespace tavlo::shell::ipc
