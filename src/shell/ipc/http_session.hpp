// The command channel's HTTP request path: a connection's requests, each checked as soon as its headers
// are in (origin, token, its command's body ceiling) and refused before any of its body is read; JSON and
// raw bodies, the preflight, the application's files, and replies whole or streamed. A request to upgrade
// becomes the page's socket (page_socket.hpp).
#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "shell/ipc/admission.hpp"

namespace tavlo::shell::ipc {

// Starts the session of an accepted connection: from now on it counts as one of its peer's, waiting for
// its token, and it reads its first request.
void open_http_session(boost::asio::ip::tcp::socket socket, IpcServer::Impl& server, std::unique_ptr<Admission> admission);

}  // namespace tavlo::shell::ipc
