#pragma once
// How a FastCGI program learns that it was started as one: mod_fcgid and lighttpd's
// bin-path start it with a listening socket, not a connection, as standard input.

// True when `fd` is a socket without a peer: getpeername() fails with ENOTCONN, the
// test FastCGI libraries make.
bool IsListeningSocket(int fd);
