// Address, endpoint, server thumbprint and command helpers of the vSphere library.
#ifndef VMWARE_LIB_TOOL_H
#define VMWARE_LIB_TOOL_H

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <string>
#include <vector>

// The vim25 endpoint: "https://" + address (in brackets when it is an IPv6 address) + ":" +
// port in decimal + "/sdk". No range check on the port.
std::string BuildSDKUrl(std::string vc_address, unsigned int port);

// The answers of VmwareIpTypeCheck.
const int IP_TYPE_V4 = 4;
const int IP_TYPE_V6 = 6;
const int IP_TYPE_NONE = -1;

// The bound of every vim25 send and receive, and separately of the thumbprint's TCP connect and
// of its TLS handshake (seconds).
const int VS_SOAP_IO_TIMEOUT_SEC = 180;

// IP_TYPE_V6 for an IPv6 address, IP_TYPE_V4 for a dotted IPv4 address, IP_TYPE_NONE otherwise
// (host names, empty text, an address in brackets, an IPv6 address with a zone suffix).
int VmwareIpTypeCheck(std::string ip);

// `address` without the brackets of an IPv6 literal: the name the server certificate must carry.
std::string HostWithoutBrackets(const std::string& address);

// Makes `address` (brackets dropped) the name that handshakes made with `param` check the server
// certificate against: an IP address entry for an address, else a DNS name, where a wildcard
// stands for a whole label only. False when OpenSSL refuses the name. The vim25 session and the
// thumbprint fetch both check the server's name this way.
bool ExpectCertificateName(X509_VERIFY_PARAM* param, const std::string& address);

// Runs `cmd` through the shell and appends its standard output to `result`, one entry per
// line without its line feed; a line longer than 1,023 bytes arrives as several entries.
// Each command line and each entry is logged at debug level. True once the command has
// started, whatever its exit status; false (with error "popen failed! errno = %d") when it
// cannot be started.
// REQUIRES: `cmd` is a fixed command line of the program. Never build it from request data,
// names or paths: the shell would interpret them. Blocks until the command's output ends.
bool ExecCmd(const char* cmd, std::vector<std::string>& result);

// The SHA-1 thumbprint of the certificate that the server at `vc_address` (host name, IPv4 or
// IPv6 address, with or without brackets) and `port` presents, in the form VDDK takes it: 40
// upper-case hexadecimal digits in 20 pairs joined by ":" (59 characters). The TLS handshake
// verifies the server exactly as the vim25 session does: its chain against the trusted
// authorities (OpenSSL's default store; SSL_CERT_FILE and SSL_CERT_DIR override it) and its
// name against `vc_address`. Nothing is sent after the handshake. An empty string on any
// failure: no connection, a handshake that fails or does not finish in time, a certificate
// that does not verify. Connecting and the handshake are each bounded by 180 s, and both end
// once the process's close has passed its network deadline (vs_call_stop.h), with an error
// line saying the fetch was cut short.
// Thread-safe; blocks the calling thread.
std::string GetVcSslThumbprint(std::string vc_address, int port);
// The same with both bounds set to `timeout_sec` seconds (> 0).
std::string GetVcSslThumbprint(std::string vc_address, int port, int timeout_sec);

// A TCP connection to `address` (host name, IPv4 or IPv6 address, with or without brackets) and
// `port` with a finished TLS client handshake made with `ctx`'s settings: its trusted
// authorities, its verification and the name it expects (set by the caller on `ctx`), plus
// SNI for a host name. The server's chain and name must verify. Returns the socket (non-
// blocking) and stores the TLS session, bound to that socket, in `*ssl_out`: both belong to
// the caller, who frees the session and then closes the socket. -1, with nothing to free and
// `*ssl_out` unchanged, on any failure. Connecting and the handshake are each bounded by
// `timeout_sec` (> 0) and both end once the process's close has passed its network deadline
// (vs_call_stop.h). Thread-safe; blocks the calling thread.
int ConnectVerifiedTls(SSL_CTX* ctx, const std::string& address, int port, int timeout_sec,
                       SSL** ssl_out);

#endif  // VMWARE_LIB_TOOL_H
