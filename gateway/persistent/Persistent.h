#pragma once
// The persistent mode of the whole gateway: a FastCGI responder whose pre-forked
// workers serve one request after another, each exactly as one CGI run serves it.
#include "roads/Forward.h"

// Started for FastCGI: `fastcgi` as the first argument outside a CGI run, or a
// listening socket as standard input (mod_fcgid, lighttpd's bin-path).
bool StartedAsFastCgi(int argc, char** argv);

// Runs the pool until SIGTERM; returns the process's exit status.
//   ogc-cgi-full fastcgi [--listen unix:PATH | HOST:PORT] [--settings FILE]
//                        [--workers N] [--grace SECONDS]
int RunPersistent(int argc, char** argv, const Transports& roads);
