// https: TLS over a connected socket, with the server's certificate and host name verified.
#pragma once

#include <memory>
#include <string>

#include "net/transport.h"

// Runs the TLS handshake with host over sock within timeoutMs and verifies the certificate
// chain (against caFile when set, else the system's trust store) and the host name (or IP
// address). Returns 0 with *transport set, or URL_TLS_FAILED; the reason goes to the debug log.
int StartTLS(SocketHandle sock, const char* host, int timeoutMs, const std::string& caFile,
             std::unique_ptr<Transport>* transport);
