# cmake -DSOURCE=DIR -DHOST=... -DPORT=... -DTLS=ON|OFF -P check_server_address.cmake: fails as the
# project's configuration would for that built-in server address.
include(${SOURCE}/cmake/ServerAddress.cmake)
origin_check_server_address("${HOST}" "${PORT}" "${TLS}")
