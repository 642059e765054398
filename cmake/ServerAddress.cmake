# The client's built-in server address (ORIGIN_SERVER_HOST, ORIGIN_SERVER_PORT, ORIGIN_SERVER_TLS).
# A client built for a host other than this machine must speak TLS: the company's password and its
# session token would otherwise cross the network in the clear.
function(origin_check_server_address host port tls)
  if(NOT host MATCHES "^([A-Za-z0-9.-]+|[0-9A-Fa-f:.]+)$")
    message(FATAL_ERROR "ORIGIN_SERVER_HOST '${host}' is not a host name or address (give the scheme "
                        "with ORIGIN_SERVER_TLS and the port with ORIGIN_SERVER_PORT)")
  endif()
  if(NOT port MATCHES "^[0-9]+$" OR port LESS 1 OR port GREATER 65535)
    message(FATAL_ERROR "ORIGIN_SERVER_PORT '${port}' is not a port")
  endif()
  string(TOLOWER "${host}" lower)
  set(loopback "^(localhost|127\\.[0-9]?[0-9]?[0-9]\\.[0-9]?[0-9]?[0-9]\\.[0-9]?[0-9]?[0-9]|::1)$")
  if(NOT tls AND NOT lower MATCHES "${loopback}")
    message(FATAL_ERROR "ORIGIN_SERVER_HOST '${host}' is not this machine: a client built for it must "
                        "connect over https (-DORIGIN_SERVER_TLS=ON), since passwords and session tokens "
                        "cross the network")
  endif()
endfunction()
